// The cache lock's fairness: a writer gets in while overlapping readers
// keep coming, and readers get in while writers keep coming. Each side
// holds the lock for a while, as a long search or insert would; every wait
// is bounded by a watchdog that releases the other side, so that a lock
// without the rule fails in seconds instead of hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "velmira/xtier/xcache_lock.h"

namespace velmira::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWatchdog = std::chrono::seconds(20);
constexpr int kAcquisitions = 20;

void hold_for(std::chrono::microseconds d) {
  auto until = Clock::now() + d;
  while (Clock::now() < until) {
  }
}

// Runs side (which sets done when finished) while others keep taking the
// lock; stops the others when side is done or the watchdog fires. True
// when side finished before the watchdog.
template <typename Side, typename Other>
bool runs_while_others_keep_coming(int others, Side side, Other other) {
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < others; ++i) {
    threads.emplace_back([&] {
      for (bool first = true; !stop.load(); first = false) {
        other();
        if (first) started.fetch_add(1);
      }
    });
  }
  while (started.load() < others) std::this_thread::yield();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread runner([&] {
    side();
    std::lock_guard<std::mutex> hold(m);
    done = true;
    cv.notify_all();
  });
  bool in_time;
  {
    std::unique_lock<std::mutex> hold(m);
    in_time = cv.wait_for(hold, kWatchdog, [&] { return done; });
  }
  stop.store(true);
  runner.join();
  for (auto& t : threads) t.join();
  return in_time;
}

TEST(XcacheLockTest, AWaitingWriterKeepsNewReadersOut) {
  // Ten readers each holding the lock for 300 us, back to back: at nearly
  // every moment one of them holds it, even on a busy machine, so a writer
  // that waited for a moment without readers would wait for seconds. A
  // writer that keeps new readers out waits for the readers inside only.
  auto reader = [] {
    xtier::XcacheReadLock hold;
    hold_for(std::chrono::microseconds(300));
  };
  std::chrono::steady_clock::duration slowest{};
  auto writer = [&slowest] {
    for (int i = 0; i < kAcquisitions; ++i) {
      auto t0 = Clock::now();
      xtier::XcacheWriteLock hold;
      slowest = std::max(slowest, Clock::now() - t0);
    }
  };
  ASSERT_TRUE(runs_while_others_keep_coming(10, writer, reader))
      << "a writer did not get the lock " << kAcquisitions << " times in " << kWatchdog.count()
      << " s while readers kept coming";
  EXPECT_LT(slowest, std::chrono::milliseconds(500)) << "slowest writer wait";
}

TEST(XcacheLockTest, ReadersKeptOutGoBeforeTheNextWriter) {
  // Two writers each holding the lock for 300 us, back to back.
  auto writer = [] {
    xtier::XcacheWriteLock hold;
    hold_for(std::chrono::microseconds(300));
  };
  auto reader = [] {
    for (int i = 0; i < kAcquisitions; ++i) {
      xtier::XcacheReadLock hold;
    }
  };
  EXPECT_TRUE(runs_while_others_keep_coming(2, reader, writer))
      << "a reader did not get the lock " << kAcquisitions << " times in " << kWatchdog.count()
      << " s while writers kept coming";
}

}  // namespace
}  // namespace velmira::testing
