// Benchmark of the DB session cache with N sessions over ten connect
// strings (default 100,000):
// - lookups per second (findSID's direction) from 1 and from 16 threads
//   while another thread keeps replacing sessions, and the slowest single
//   lookup seen;
// - the heap the cache holds.
// The reference, measured the same way in the same run, is a plain hash
// map from connection to session under one std::shared_mutex.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_row.h"
#include "base/bounded_text.h"
#include "velmira/xtier/xcache.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmira::copy_text;
using velmira::xtier::XcacheEntry;
constexpr int kConnectStrings = 10;
constexpr double kGoalMb = 64.0;

// Bytes in use from the heap, small blocks and mapped ones alike.
std::size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::string connect_string(int k) {
  return "jdbc:zdb:thin:@(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db" + std::to_string(k) +
         ".example.net)(PORT=6200))(CONNECT_DATA=(SERVICE_NAME=SALES" + std::to_string(k) + ")))";
}

// Session i: connect string i % 10, client host 10.0.(i/60000).1, port
// 1024 + i % 60000.
void fill_entry(int i, std::uint32_t audsid, XcacheEntry* e) {
  int k = i % kConnectStrings;
  copy_text(e->url, connect_string(k).c_str());
  copy_text(e->dbhost, ("10.1.0." + std::to_string(k + 1)).c_str());
  copy_text(e->service_name, ("sales" + std::to_string(k)).c_str());
  e->sid_name[0] = '\0';
  copy_text(e->spid, std::to_string(20000 + i).c_str());
  e->clhost = 0x0100000A | (static_cast<std::uint32_t>(i / 60000) << 16);
  e->clport = 1024 + static_cast<std::uint32_t>(i % 60000);
  e->instid = 1;
  e->sid = static_cast<std::uint32_t>(i);
  e->audsid = audsid;
}

// The reference: what a plain hash map does with the same work.
struct PlainMap {
  struct Session {
    std::uint32_t instid, sid, audsid;
    std::string spid;
  };
  std::shared_mutex lock;
  std::unordered_map<std::string, Session> by_connection;  // guarded by lock

  static std::string key(const XcacheEntry& e) {
    return std::string(e.url) + '\0' + std::to_string(e.clhost) + ':' + std::to_string(e.clport);
  }
  void insert(const XcacheEntry& e) {
    std::string k = key(e);
    std::unique_lock<std::shared_mutex> hold(lock);
    by_connection[k] = {e.instid, e.sid, e.audsid, e.spid};
  }
  bool find(const XcacheEntry& e, XcacheEntry* out) {
    std::string k = key(e);
    std::shared_lock<std::shared_mutex> hold(lock);
    auto it = by_connection.find(k);
    if (it == by_connection.end()) return false;
    out->instid = it->second.instid;
    out->sid = it->second.sid;
    return true;
  }
};

struct Result {
  double per_second;
  double inserts_per_second;
  double worst_ms;
  long misses;
};

// Lookups from threads readers for seconds while one thread replaces
// sessions (a new audsid each time).
template <typename Find, typename Insert>
Result measure(int readers, int sessions, double seconds, Find find, Insert insert) {
  std::atomic<bool> stop{false};
  std::atomic<long> total{0}, misses{0}, worst_us{0}, inserts{0};
  std::thread inserter([&] {
    auto e = std::make_unique<XcacheEntry>();
    std::mt19937 rng(7);
    std::uint32_t audsid = 2;
    for (; !stop.load(); ++audsid) {
      fill_entry(static_cast<int>(rng() % sessions), audsid, e.get());
      insert(*e);
    }
    inserts.store(audsid - 2);
  });
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&, r] {
      std::vector<std::unique_ptr<XcacheEntry>> keys;
      for (int k = 0; k < 64; ++k) {
        keys.push_back(std::make_unique<XcacheEntry>());
        fill_entry((r * 7919 + k * 1543) % sessions, 0, keys.back().get());
      }
      auto out = std::make_unique<XcacheEntry>();
      long n = 0, miss = 0, worst = 0;
      for (std::size_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
        auto t0 = Clock::now();
        if (!find(*keys[k % keys.size()], out.get())) ++miss;
        long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        worst = std::max(worst, us);
        ++n;
      }
      total += n;
      misses += miss;
      long prev = worst_us.load();
      while (worst > prev && !worst_us.compare_exchange_weak(prev, worst)) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (auto& t : threads) t.join();
  inserter.join();
  return {static_cast<double>(total.load()) / seconds, static_cast<double>(inserts.load()) / seconds,
          worst_us.load() / 1000.0, misses.load()};
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 100000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  std::printf("xtier cache: %d sessions over %d connect strings, %.1f s per measurement, %u cpus\n",
              sessions, kConnectStrings, seconds, std::thread::hardware_concurrency());

  auto e = std::make_unique<XcacheEntry>();
  std::size_t before = heap_in_use();
  velmira::xtier::init_cache();
  for (int i = 0; i < sessions; ++i) {
    fill_entry(i, 1, e.get());
    velmira::xtier::insert_cache(*e);
  }
  double cache_mb = (heap_in_use() - before) / 1048576.0;
  before = heap_in_use();
  auto plain = std::make_unique<PlainMap>();
  for (int i = 0; i < sessions; ++i) {
    fill_entry(i, 1, e.get());
    plain->insert(*e);
  }
  double plain_mb = (heap_in_use() - before) / 1048576.0;
  std::printf("memory: cache %.1f MB (%zu entries, capacity %zu), plain map %.1f MB\n", cache_mb,
              velmira::xtier::xcache_count(), velmira::xtier::xcache_capacity(), plain_mb);
  std::printf("  cache/plain map %.2f; cache/goal of %.0f MB %.2f (goal: at most 1)\n",
              cache_mb / plain_mb, kGoalMb, cache_mb / kGoalMb);
  {
    char goal_mb[32];
    std::snprintf(goal_mb, sizeof goal_mb, "%.0f MB goal", kGoalMb);
    bench::print_row("xtier cache memory vs its goal", bench::Measure(cache_mb, "MB", 1).text, goal_mb,
                     cache_mb / kGoalMb, "<= 1");
  }

  auto cache_find = [](const XcacheEntry& k, XcacheEntry* out) {
    return velmira::xtier::find_by_connection(k, out);
  };
  auto cache_insert = [](const XcacheEntry& x) { velmira::xtier::insert_cache(x); };
  auto plain_find = [&plain](const XcacheEntry& k, XcacheEntry* out) { return plain->find(k, out); };
  auto plain_insert = [&plain](const XcacheEntry& x) { plain->insert(x); };

  Result c1 = measure(1, sessions, seconds, cache_find, cache_insert);
  Result p1 = measure(1, sessions, seconds, plain_find, plain_insert);
  Result c16 = measure(16, sessions, seconds, cache_find, cache_insert);
  Result p16 = measure(16, sessions, seconds, plain_find, plain_insert);
  for (auto [name, one, many] : {std::make_tuple("cache", c1, c16), std::make_tuple("plain map", p1, p16)}) {
    std::printf("%-9s  1 thread %10.0f lookups/s (slowest %.2f ms, %.0f inserts/s)   16 threads "
                "%10.0f lookups/s (slowest %.2f ms, %.0f inserts/s)   16/1 %.2f%s\n",
                name, one.per_second, one.worst_ms, one.inserts_per_second, many.per_second,
                many.worst_ms, many.inserts_per_second, many.per_second / one.per_second,
                one.misses + many.misses ? "  MISSES" : "");
  }
  std::printf("  cache 16/1 %.2f (goal: at least 8); cache/plain map at 16 threads %.2f; "
              "slowest cache lookup %.2f ms (the old lock slept 1000 ms)\n",
              c16.per_second / c1.per_second, c16.per_second / p16.per_second,
              std::max(c1.worst_ms, c16.worst_ms));
  bench::print_row("xtier cache lookups, 16 threads vs 1", bench::Measure(c16.per_second, "/s", 0).text,
                   bench::Measure(c1.per_second, "/s", 0).text, c16.per_second / c1.per_second, ">= 8");
  return 0;
}
