// The DB session cache: update rules, entries that are never found,
// growth, a randomised sequence against a plain model, and many threads at
// once. After each step the views' invariants are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/xtier/xcache.h"

namespace velmira::testing {
namespace {

std::unique_ptr<xtier::XcacheEntry> entry(const char* url, std::uint32_t clport, std::uint32_t instid,
                                   std::uint32_t sid, std::uint32_t audsid,
                                   const char* spid = "100") {
  auto e = std::make_unique<xtier::XcacheEntry>();
  copy_text(e->url, url);
  copy_text(e->dbhost, "10.0.0.9");
  copy_text(e->service_name, "sales");
  copy_text(e->spid, spid);
  e->clhost = 0x0700000A;
  e->clport = clport;
  e->instid = instid;
  e->sid = sid;
  e->audsid = audsid;
  return e;
}

class XcacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xtier::set_xcache_growth_limit(0);
    xtier::init_cache();
    yolloglevel.store(0);
    yolxtierloglevel.store(0);
  }
  void TearDown() override {
    EXPECT_EQ(xtier::check_xcache_invariants(), nullptr);
    xtier::set_xcache_growth_limit(0);
  }
  static std::unique_ptr<xtier::XcacheEntry> by_connection(const xtier::XcacheEntry& key) {
    auto out = std::make_unique<xtier::XcacheEntry>();
    return xtier::find_by_connection(key, out.get()) ? std::move(out) : nullptr;
  }
  static std::unique_ptr<xtier::XcacheEntry> by_session(const xtier::XcacheEntry& key) {
    auto out = std::make_unique<xtier::XcacheEntry>();
    return xtier::find_by_session(key, out.get()) ? std::move(out) : nullptr;
  }
};

TEST_F(XcacheTest, SameConnectionAndAudsidLeavesTheCacheUnchanged) {
  xtier::insert_cache(*entry("db1", 40000, 1, 7, 500));
  insert_cache(*entry("db1", 40000, 1, 7, 500, "999"));
  EXPECT_EQ(xtier::xcache_count(), 1u);
  auto found = by_connection(*entry("db1", 40000, 0, 0, 0));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->spid, "100");
}

TEST_F(XcacheTest, NewAudsidReplacesTheEntryInBothViews) {
  xtier::insert_cache(*entry("db1", 40000, 1, 7, 500));
  insert_cache(*entry("db1", 40000, 1, 8, 501, "101"));
  EXPECT_EQ(xtier::xcache_count(), 1u);
  auto c = by_connection(*entry("db1", 40000, 0, 0, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sid, 8u);
  EXPECT_EQ(c->audsid, 501u);
  EXPECT_EQ(by_session(*entry("db1", 0, 1, 7, 0)), nullptr);
  auto s = by_session(*entry("db1", 0, 1, 8, 0));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->spid, "101");
}

TEST_F(XcacheTest, SameSessionOnANewPortReplacesTheOldConnection) {
  xtier::insert_cache(*entry("db1", 40000, 1, 7, 500));
  // Same audsid and spid: both views must follow, not only the first.
  insert_cache(*entry("db1", 40001, 1, 7, 500));
  EXPECT_EQ(xtier::xcache_count(), 1u);
  EXPECT_EQ(by_connection(*entry("db1", 40000, 0, 0, 0)), nullptr);
  ASSERT_NE(by_connection(*entry("db1", 40001, 0, 0, 0)), nullptr);
  auto s = by_session(*entry("db1", 0, 1, 7, 0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->clport, 40001u);
}

TEST_F(XcacheTest, EntriesWithoutNamesAreNeverFound) {
  for (int i = 0; i < 2; ++i) {
    auto e = entry("", 40000, 1, 7, 500);
    e->service_name[0] = '\0';
    xtier::insert_cache(*e);
  }
  EXPECT_EQ(xtier::xcache_count(), 2u);
  auto key = entry("", 40000, 1, 7, 0);
  key->service_name[0] = '\0';
  EXPECT_EQ(by_connection(*key), nullptr);
  EXPECT_EQ(by_session(*key), nullptr);
}

TEST_F(XcacheTest, NamesMatchWhenAConnectStringIsMissing) {
  xtier::insert_cache(*entry("db1", 40000, 1, 7, 500));
  // A key without a connect string matches on host and names, any case.
  auto key = entry("", 0, 1, 7, 0);
  copy_text(key->service_name, "SALES");
  EXPECT_NE(by_session(*key), nullptr);
  copy_text(key->dbhost, "10.0.0.10");
  EXPECT_EQ(by_session(*key), nullptr);
  // Connect strings, when both have one, decide alone.
  EXPECT_EQ(by_session(*entry("db2", 0, 1, 7, 0)), nullptr);
}

TEST_F(XcacheTest, GrowsFrom256To1024WithItsTwoMessages) {
  for (std::uint32_t i = 0; i < 256; ++i) xtier::insert_cache(*entry("db1", 1000 + i, 1, i, 1));
  EXPECT_EQ(xtier::xcache_capacity(), 256u);
  yolloglevel.store(4);
  ::testing::internal::CaptureStderr();
  xtier::insert_cache(*entry("db1", 5000, 1, 5000, 1));
  std::string err = ::testing::internal::GetCapturedStderr();
  yolloglevel.store(0);
  EXPECT_EQ(err, "Cache1 increased to 1024 elements\nCache2 increased to 1024 elements\n");
  EXPECT_EQ(xtier::xcache_capacity(), 1024u);
  EXPECT_EQ(xtier::xcache_count(), 257u);
  for (std::uint32_t i = 0; i < 256; ++i)
    ASSERT_NE(by_connection(*entry("db1", 1000 + i, 0, 0, 0)), nullptr) << i;
}

TEST_F(XcacheTest, FailedGrowthDropsTheEntryAndTriesAgainNextTime) {
  for (std::uint32_t i = 0; i < 256; ++i) xtier::insert_cache(*entry("db1", 1000 + i, 1, i, 1));
  xtier::set_xcache_growth_limit(256);
  ::testing::internal::CaptureStderr();
  xtier::insert_cache(*entry("db1", 5000, 1, 5000, 1));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to grow Cache1 to 1024: "), std::string::npos) << err;
  EXPECT_EQ(xtier::xcache_count(), 256u);
  EXPECT_EQ(by_connection(*entry("db1", 5000, 0, 0, 0)), nullptr);
  xtier::set_xcache_growth_limit(0);
  insert_cache(*entry("db1", 5000, 1, 5000, 1));
  EXPECT_EQ(xtier::xcache_count(), 257u);
  EXPECT_EQ(xtier::xcache_capacity(), 1024u);
}

TEST_F(XcacheTest, UnusableBeforeStartUpAndEmptiedByIt) {
  xtier::insert_cache(*entry("db1", 40000, 1, 7, 500));
  xtier::init_cache();
  EXPECT_EQ(xtier::xcache_count(), 0u);
  EXPECT_EQ(by_connection(*entry("db1", 40000, 0, 0, 0)), nullptr);
}

// The model: a plain list of entries with the same rules. A step that
// would make the model choose between two entries of one session is left
// out, so that every answer of the cache has one right value.
TEST_F(XcacheTest, RandomSequenceAgreesWithAPlainModel) {
  struct Ent {
    std::string url;
    std::uint32_t clport, instid, sid, audsid;
    std::string spid;
  };
  std::vector<Ent> model;
  std::mt19937 rng(1234);
  const char* urls[] = {"db1", "db2", "db3"};
  auto check = [&](int step) {
    ASSERT_EQ(xtier::xcache_count(), model.size()) << step;
    ASSERT_EQ(xtier::check_xcache_invariants(), nullptr) << step;
    for (const Ent& m : model) {
      auto got = by_connection(*entry(m.url.c_str(), m.clport, 0, 0, 0));
      ASSERT_NE(got, nullptr) << step;
      EXPECT_EQ(std::make_tuple(got->instid, got->sid, got->audsid, std::string(got->spid)),
                std::make_tuple(m.instid, m.sid, m.audsid, m.spid)) << step;
      int same = 0;
      for (const Ent& o : model) same += o.url == m.url && o.instid == m.instid && o.sid == m.sid;
      if (same != 1) continue;
      auto s = by_session(*entry(m.url.c_str(), 0, m.instid, m.sid, 0));
      ASSERT_NE(s, nullptr) << step;
      EXPECT_EQ(s->clport, m.clport) << step;
    }
  };
  for (int step = 0; step < 2000; ++step) {
    Ent e{urls[rng() % 3], 40000 + static_cast<std::uint32_t>(rng() % 40),
          1 + static_cast<std::uint32_t>(rng() % 2), static_cast<std::uint32_t>(rng() % 30),
          static_cast<std::uint32_t>(rng() % 3), std::to_string(rng() % 5)};
    auto conn = std::find_if(model.begin(), model.end(),
                             [&](const Ent& m) { return m.url == e.url && m.clport == e.clport; });
    if (conn != model.end()) {
      if (conn->audsid != e.audsid) *conn = e;
    } else {
      std::vector<Ent*> same;
      for (Ent& m : model)
        if (m.url == e.url && m.instid == e.instid && m.sid == e.sid) same.push_back(&m);
      if (same.size() > 1) continue;
      if (same.size() == 1) *same[0] = e;
      else model.push_back(e);
    }
    xtier::insert_cache(*entry(e.url.c_str(), e.clport, e.instid, e.sid, e.audsid, e.spid.c_str()));
    if (step % 50 == 0) check(step);
  }
  check(-1);
}

TEST_F(XcacheTest, ManyThreadsInsertAndSearchAtOnce) {
  constexpr int kWriters = 4, kReaders = 4, kPerWriter = 600;
  std::atomic<bool> done{false};
  std::atomic<long> hits{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w] {
      for (int i = 0; i < kPerWriter; ++i) {
        auto port = static_cast<std::uint32_t>(10000 + w * kPerWriter + i);
        xtier::insert_cache(*entry("db1", port, 1, port, 1));
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&done, &hits, r] {
      auto out = std::make_unique<xtier::XcacheEntry>();
      std::uint32_t port = 10000 + r;
      while (!done.load()) {
        if (xtier::find_by_connection(*entry("db1", port, 0, 0, 0), out.get())) ++hits;
        xtier::find_by_session(*entry("db1", 0, 1, port, 0), out.get());
        port = 10000 + (port + 7) % (kWriters * kPerWriter);
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  done.store(true);
  for (std::size_t i = kWriters; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(xtier::xcache_count(), static_cast<std::size_t>(kWriters * kPerWriter));
  for (int p = 0; p < kWriters * kPerWriter; ++p)
    ASSERT_NE(by_connection(*entry("db1", 10000 + p, 0, 0, 0)), nullptr) << p;
}

// Paced lookups while one thread inserts without pause: none waits anywhere
// near the length of a sleeping lock's one-second back-off, and nearly all
// stay within 50 ms. A shared or sanitized machine can preempt any single
// lookup for tens of milliseconds, so the 50 ms bound is held by the
// 99.9th percentile and the worst case by the back-off it guards against
// (in a sanitized build, the 99th percentile by the back-off).
TEST_F(XcacheTest, PacedLookupsStayFastWhileInsertsRun) {
  constexpr int kReaders = 4, kInserts = 100000;
  std::atomic<bool> done{false};
  std::thread inserter([&done] {
    for (int i = 0; i < kInserts; ++i) {
      auto port = static_cast<std::uint32_t>(i);
      xtier::insert_cache(*entry(i % 2 ? "db1" : "db2", port, 1, port, 1));
    }
    done.store(true);
  });
  std::vector<std::vector<long>> took_us(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      auto out = std::make_unique<xtier::XcacheEntry>();
      auto key = entry("db1", 0, 0, 0, 0);
      for (std::uint32_t n = r; !done.load(); n += 7) {
        key->clport = n % kInserts;
        auto t0 = std::chrono::steady_clock::now();
        xtier::find_by_connection(*key, out.get());
        took_us[r].push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  inserter.join();
  for (auto& t : readers) t.join();
  std::vector<long> all;
  for (const auto& v : took_us) all.insert(all.end(), v.begin(), v.end());
  EXPECT_EQ(xtier::xcache_count(), static_cast<std::size_t>(kInserts));
  ASSERT_FALSE(all.empty());
  std::sort(all.begin(), all.end());
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // A sanitizer slows every step many times over: only the back-off itself
  // would show, as a lookup of a second or more.
  EXPECT_LT(all[all.size() * 99 / 100], 1000000) << "99th percentile lookup in microseconds";
#else
  EXPECT_LT(all[all.size() * 999 / 1000], 50000) << "99.9th percentile lookup in microseconds";
  EXPECT_LT(all.back(), 1000000) << "slowest lookup in microseconds";
#endif
}

}  // namespace
}  // namespace velmira::testing
