// Searches and updates at once: a search holds up no update, an entry a
// search may be on outlives it, and searches running through replacements
// and table growth find every cached session whole, every time. Each wait
// is bounded by a watchdog, so that a cache whose updates wait for
// searches fails in seconds instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/settings/settings.h"
#include "velmira/xtier/xcache.h"
#include "velmira/xtier/xcache_lock.h"

namespace velmira::testing {
namespace {

constexpr auto kWatchdog = std::chrono::seconds(20);

// Session port of generation audsid: every field follows from the two, so
// that a search that read a half-written or freed entry sees a mismatch.
void fill(std::uint32_t port, std::uint32_t audsid, xtier::XcacheEntry* e) {
  copy_text(e->url, "jdbc:zdb:thin:@db1:6200:sales");
  copy_text(e->dbhost, "10.0.0.9");
  copy_text(e->service_name, "sales");
  e->sid_name[0] = '\0';
  format_text(e->spid, sizeof e->spid, "p%u", audsid);  // a shared text, not a number
  e->clhost = 0x0700000A;
  e->clport = port;
  e->instid = 1;
  e->sid = port;
  e->audsid = audsid;
}

class XcacheConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::yolxcachelimit.store(settings::kDefaultXcacheLimit);
    xtier::init_cache();
    yolloglevel.store(0);
    yolxtierloglevel.store(0);
  }
  void TearDown() override {
    EXPECT_EQ(xtier::check_xcache_invariants(), nullptr);
    settings::yolxcachelimit.store(settings::kDefaultXcacheLimit);
  }
};

// A thread that holds a read section open until told to leave it.
class ParkedSearch {
 public:
  ParkedSearch() : thread_([this] {
      xtier::XcacheReadSection section;
      std::unique_lock<std::mutex> hold(m_);
      inside_ = true;
      cv_.notify_all();
      cv_.wait(hold, [this] { return leave_; });
    }) {
    std::unique_lock<std::mutex> hold(m_);
    cv_.wait(hold, [this] { return inside_; });
  }
  ~ParkedSearch() { release(); }
  void release() {
    {
      std::lock_guard<std::mutex> hold(m_);
      leave_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool inside_ = false, leave_ = false;
  std::thread thread_;
};

TEST_F(XcacheConcurrencyTest, UpdatesRunWhileASearchIsInside) {
  settings::yolxcachelimit.store(100);
  auto e = std::make_unique<xtier::XcacheEntry>();
  for (std::uint32_t p = 0; p < 100; ++p) {
    fill(p, 1, e.get());
    xtier::insert_cache(*e);
  }
  ParkedSearch parked;
  // Replacements and drops at the bound, each retiring an entry, while the
  // search stays inside: none of them may wait for it, and none of what
  // they retire may be freed before it leaves.
  std::atomic<bool> done{false};
  std::thread writer([&done] {
    auto x = std::make_unique<xtier::XcacheEntry>();
    for (std::uint32_t n = 0; n < 2000; ++n) {
      fill(n % 300, 2 + n, x.get());
      xtier::insert_cache(*x);
    }
    done.store(true);
  });
  auto until = std::chrono::steady_clock::now() + kWatchdog;
  while (!done.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  bool finished = done.load();
  if (!finished) parked.release();  // lets a cache that waits for searches finish
  writer.join();
  ASSERT_TRUE(finished) << "2,000 updates did not finish in " << kWatchdog.count()
                        << " s while a search was inside";
  EXPECT_GE(xtier::xcache_retired_entries(), 1900u) << "entries a search may be on were freed";
  parked.release();
  EXPECT_EQ(xtier::xcache_retired_entries(), 0u) << "retired entries outlived every search";
  EXPECT_EQ(xtier::xcache_count(), 100u);
  EXPECT_EQ(xtier::xcache_shared_texts(), 101u) << "one identity and each entry's own spid";
}

// Readers look up sessions that are always cached while a writer replaces
// them (a new generation each time) and adds others, so that both tables
// double and move their buckets under the readers: every lookup must find
// its session, whole and of one generation.
TEST_F(XcacheConcurrencyTest, SearchesFindEveryEntryWholeThroughReplacementAndGrowth) {
  constexpr std::uint32_t kAlways = 500, kAdded = 40000;
  constexpr int kReaders = 4;
  auto e = std::make_unique<xtier::XcacheEntry>();
  for (std::uint32_t p = 0; p < kAlways; ++p) {
    fill(p, 1, e.get());
    xtier::insert_cache(*e);
  }
  std::atomic<bool> done{false};
  std::atomic<long> searches{0};
  std::vector<std::string> faults(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      auto key = std::make_unique<xtier::XcacheEntry>();
      auto out = std::make_unique<xtier::XcacheEntry>();
      long n = 0;
      for (std::uint32_t p = static_cast<std::uint32_t>(r); !done.load(std::memory_order_relaxed) && faults[r].empty();
           p = (p + 7) % kAlways, ++n) {
        fill(p, 0, key.get());
        bool by_connection = n % 2 == 0;
        bool found = by_connection ? xtier::find_by_connection(*key, out.get())
                                   : xtier::find_by_session(*key, out.get());
        char spid[16];
        format_text(spid, sizeof spid, "p%u", out->audsid);
        if (!found)
          faults[r] = "session " + std::to_string(p) + " not found";
        else if (out->clport != p || out->sid != p || std::string(out->spid) != spid ||
                 std::string(out->service_name) != "sales")
          faults[r] = "session " + std::to_string(p) + " found torn";
      }
      searches += n;
    });
  }
  std::thread writer([&] {
    auto x = std::make_unique<xtier::XcacheEntry>();
    for (std::uint32_t n = 0; n < kAdded; ++n) {
      fill(kAlways + n, 1, x.get());
      xtier::insert_cache(*x);
      fill(n % kAlways, 2 + n, x.get());
      xtier::insert_cache(*x);
    }
    done.store(true);
  });
  writer.join();
  for (auto& t : readers) t.join();
  for (int r = 0; r < kReaders; ++r) ASSERT_EQ(faults[r], "") << "reader " << r;
  EXPECT_GT(searches.load(), 0);
  EXPECT_EQ(xtier::xcache_count(), kAlways + kAdded);
}

// A start-up empties the cache under running searches: they find nothing
// or a whole entry, and nothing they read is freed under them.
TEST_F(XcacheConcurrencyTest, StartUpUnderRunningSearches) {
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::thread reader([&] {
    auto key = std::make_unique<xtier::XcacheEntry>();
    auto out = std::make_unique<xtier::XcacheEntry>();
    for (std::uint32_t p = 0; !done.load(); p = (p + 1) % 64) {
      fill(p, 0, key.get());
      if (xtier::find_by_connection(*key, out.get()) && out->clport != p) ++faults;
    }
  });
  auto e = std::make_unique<xtier::XcacheEntry>();
  for (int round = 0; round < 50; ++round) {
    xtier::init_cache();
    for (std::uint32_t p = 0; p < 64; ++p) {
      fill(p, 1 + round, e.get());
      xtier::insert_cache(*e);
    }
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(faults.load(), 0);
}

}  // namespace
}  // namespace velmira::testing
