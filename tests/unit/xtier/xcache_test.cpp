// The DB session cache: update rules, entries that are never found,
// growth, the bound and what it drops, a randomised sequence against a
// plain model, and many threads at once. After each step the views'
// invariants are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/settings/settings.h"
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
    settings::yolxcachelimit.store(settings::kDefaultXcacheLimit);
    xtier::init_cache();
    yolloglevel.store(0);
    yolxtierloglevel.store(0);
  }
  void TearDown() override {
    EXPECT_EQ(xtier::check_xcache_invariants(), nullptr);
    xtier::set_xcache_growth_limit(0);
    settings::yolxcachelimit.store(settings::kDefaultXcacheLimit);
  }
  static bool cached(std::uint32_t clport) {
    return xtier::find_by_connection(*entry("db1", clport, 0, 0, 0), nullptr);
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

// The model: a plain list of entries with the same rules, each with the
// step that last confirmed it; at the bound the entry confirmed longest
// ago goes. A step that would make the model choose between two entries
// of one session is left out, so that every answer of the cache has one
// right value.
void random_sequence_agrees_with_a_plain_model(std::size_t bound) {
  struct Ent {
    std::string url;
    std::uint32_t clport, instid, sid, audsid;
    std::string spid;
    int confirmed;
  };
  settings::yolxcachelimit.store(static_cast<int>(bound));
  std::vector<Ent> model;
  std::mt19937 rng(1234);
  const char* urls[] = {"db1", "db2", "db3"};
  auto find = [](const Ent& m) {
    auto out = std::make_unique<xtier::XcacheEntry>();
    return xtier::find_by_connection(*entry(m.url.c_str(), m.clport, 0, 0, 0), out.get()) ? std::move(out)
                                                                                          : nullptr;
  };
  auto check = [&](int step) {
    ASSERT_EQ(xtier::xcache_count(), model.size()) << step;
    ASSERT_EQ(xtier::check_xcache_invariants(), nullptr) << step;
    for (const Ent& m : model) {
      auto got = find(m);
      ASSERT_NE(got, nullptr) << step;
      EXPECT_EQ(std::make_tuple(got->instid, got->sid, got->audsid, std::string(got->spid)),
                std::make_tuple(m.instid, m.sid, m.audsid, m.spid)) << step;
      int same = 0;
      for (const Ent& o : model) same += o.url == m.url && o.instid == m.instid && o.sid == m.sid;
      if (same != 1) continue;
      auto s = std::make_unique<xtier::XcacheEntry>();
      ASSERT_TRUE(xtier::find_by_session(*entry(m.url.c_str(), 0, m.instid, m.sid, 0), s.get())) << step;
      EXPECT_EQ(s->clport, m.clport) << step;
    }
  };
  for (int step = 0; step < 2000; ++step) {
    Ent e{urls[rng() % 3],
          40000 + static_cast<std::uint32_t>(rng() % 40),
          1 + static_cast<std::uint32_t>(rng() % 2),
          static_cast<std::uint32_t>(rng() % 30),
          static_cast<std::uint32_t>(rng() % 3),
          std::to_string(rng() % 5),
          step};
    auto conn = std::find_if(model.begin(), model.end(),
                             [&](const Ent& m) { return m.url == e.url && m.clport == e.clport; });
    if (conn != model.end()) {
      if (conn->audsid != e.audsid) *conn = e;
      conn->confirmed = step;
    } else {
      std::vector<Ent*> same;
      for (Ent& m : model)
        if (m.url == e.url && m.instid == e.instid && m.sid == e.sid) same.push_back(&m);
      if (same.size() > 1) continue;
      if (same.size() == 1) {
        *same[0] = e;
      } else {
        if (model.size() >= bound) {
          model.erase(std::min_element(model.begin(), model.end(),
                                       [](const Ent& a, const Ent& b) { return a.confirmed < b.confirmed; }));
        }
        model.push_back(e);
      }
    }
    xtier::insert_cache(*entry(e.url.c_str(), e.clport, e.instid, e.sid, e.audsid, e.spid.c_str()));
    if (step % 50 == 0) check(step);
  }
  check(-1);
}

TEST_F(XcacheTest, RandomSequenceAgreesWithAPlainModel) {
  random_sequence_agrees_with_a_plain_model(settings::kDefaultXcacheLimit);
}

TEST_F(XcacheTest, RandomSequenceAtASmallBoundAgreesWithAPlainModel) {
  random_sequence_agrees_with_a_plain_model(16);
}

// Steps on a cache bounded at four entries; after each, which client ports
// are cached. Re-reporting, a new audsid, a session moving to a new port
// and a confirmed session list all count as confirmation.
TEST_F(XcacheTest, AtTheBoundTheEntriesConfirmedLongestAgoGo) {
  settings::yolxcachelimit.store(4);
  for (std::uint32_t p = 1; p <= 4; ++p) xtier::insert_cache(*entry("db1", p, 1, p, 1));
  auto confirm = [](std::uint32_t sid, std::uint32_t audsid, const char* spid) {
    return xtier::confirm_session(*entry("db1", 0, 1, sid, audsid, spid));
  };
  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<std::uint32_t> cached;
  } steps[] = {
      {"a new port drops port 1", [] { xtier::insert_cache(*entry("db1", 5, 1, 5, 1)); }, {2, 3, 4, 5}},
      {"port 2 reported again, then a new port drops 3",
       [] {
         xtier::insert_cache(*entry("db1", 2, 1, 2, 1));
         xtier::insert_cache(*entry("db1", 6, 1, 6, 1));
       },
       {2, 4, 5, 6}},
      {"port 4 with a new audsid, then a new port drops 5",
       [] {
         xtier::insert_cache(*entry("db1", 4, 1, 4, 2));
         xtier::insert_cache(*entry("db1", 7, 1, 7, 1));
       },
       {2, 4, 6, 7}},
      {"session 6 confirmed by a session list, then a new port drops 2",
       [&] {
         EXPECT_TRUE(confirm(6, 1, "100"));
         xtier::insert_cache(*entry("db1", 8, 1, 8, 1));
       },
       {4, 6, 7, 8}},
      {"a list with another audsid or spid confirms nothing: 4 goes",
       [&] {
         EXPECT_FALSE(confirm(4, 1, "100"));
         EXPECT_FALSE(confirm(4, 2, "101"));
         xtier::insert_cache(*entry("db1", 9, 1, 9, 1));
       },
       {6, 7, 8, 9}},
      {"session 7 moves to port 10: nothing goes",
       [] { xtier::insert_cache(*entry("db1", 10, 1, 7, 1)); },
       {6, 8, 9, 10}},
  };
  for (const Step& s : steps) {
    s.run();
    std::vector<std::uint32_t> got;
    for (std::uint32_t p = 1; p <= 10; ++p)
      if (cached(p)) got.push_back(p);
    ASSERT_EQ(got, s.cached) << s.what;
    ASSERT_EQ(xtier::check_xcache_invariants(), nullptr) << s.what;
  }
}

// A lowered bound: trim_cache drops down to it at once, keeping the most
// recently confirmed; without it the next insert drops a bounded number.
TEST_F(XcacheTest, ALoweredBoundDropsTheOldestEntries) {
  settings::yolxcachelimit.store(5000);
  for (std::uint32_t p = 0; p < 3000; ++p) xtier::insert_cache(*entry("db1", p, 1, p, 1));
  ASSERT_EQ(xtier::xcache_count(), 3000u);
  settings::yolxcachelimit.store(100);
  xtier::trim_cache();
  EXPECT_EQ(xtier::xcache_count(), 100u);
  EXPECT_FALSE(cached(2899));
  EXPECT_TRUE(cached(2900));
  EXPECT_TRUE(cached(2999));

  settings::yolxcachelimit.store(50);
  xtier::insert_cache(*entry("db1", 5000, 1, 5000, 1));
  EXPECT_EQ(xtier::xcache_count(), 50u);
  EXPECT_TRUE(cached(5000));
  EXPECT_FALSE(cached(2950));
  EXPECT_TRUE(cached(2951));

  // A bound below 1 counts as 1.
  settings::yolxcachelimit.store(-3);
  xtier::trim_cache();
  EXPECT_EQ(xtier::xcache_count(), 1u);
  xtier::insert_cache(*entry("db1", 6000, 1, 6000, 1));
  EXPECT_EQ(xtier::xcache_count(), 1u);
  EXPECT_TRUE(cached(6000));
}

// Connection churn with a new connect string and process id each time: the
// texts of dropped entries leave with them, and every kind of process id
// comes back as it was given.
TEST_F(XcacheTest, ChurnKeepsOnlyTheTextsOfCachedEntries) {
  settings::yolxcachelimit.store(10);
  const char* spids[] = {"0", "7", "007", "2147483647", "2147483648", "99999999999", "p-1", ""};
  for (std::uint32_t i = 0; i < 2000; ++i) {
    std::string url = "db" + std::to_string(i);
    std::string spid = spids[i % 8];
    if (i % 8 == 6) spid += std::to_string(i);
    xtier::insert_cache(*entry(url.c_str(), 1000 + i, 1, i, 1, spid.c_str()));
  }
  EXPECT_EQ(xtier::xcache_count(), 10u);
  EXPECT_LE(xtier::xcache_shared_texts(), 20u);
  for (std::uint32_t i = 1990; i < 2000; ++i) {
    std::string url = "db" + std::to_string(i);
    std::string spid = spids[i % 8];
    if (i % 8 == 6) spid += std::to_string(i);
    auto got = by_connection(*entry(url.c_str(), 1000 + i, 0, 0, 0));
    ASSERT_NE(got, nullptr) << i;
    EXPECT_EQ(std::string(got->spid), spid) << i;
    EXPECT_TRUE(xtier::confirm_session(*entry(url.c_str(), 0, 1, i, 1, spid.c_str()))) << i;
  }
  xtier::init_cache();
  EXPECT_EQ(xtier::xcache_shared_texts(), 0u);
}

// Growth stops at the bound: a bound between two capacities is the last.
TEST_F(XcacheTest, CapacityGrowsFourfoldUpToTheBound) {
  settings::yolxcachelimit.store(2000);
  for (std::uint32_t p = 0; p < 2500; ++p) xtier::insert_cache(*entry("db1", p, 1, p, 1));
  EXPECT_EQ(xtier::xcache_capacity(), 2000u);
  EXPECT_EQ(xtier::xcache_count(), 2000u);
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
