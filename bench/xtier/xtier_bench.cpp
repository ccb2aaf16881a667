// Benchmark of the DB session cache, sessions spread over ten connect
// strings and inserted in random order:
// - insert and replace (a new audsid) per call at 10,000, 100,000 and
//   1,000,000 sessions (by default), and a new session at the bound, which
//   drops the one confirmed longest ago (goal: under 2 us at every size);
// - the heap the cache holds at the largest size (goal: at most 64 MB);
// - at the largest size, 16 threads looking sessions up (findSID's
//   direction) while one thread keeps replacing sessions: inserts per second
//   (goal: at least 100,000) and the slowest single lookup (goal: 1 ms).
//   The readers run twice: in bursts of lookups with pauses between, as a
//   console's request threads do, and flat out. Seventeen threads flat out
//   on fewer processors are preempted inside a lookup now and then, for the
//   scheduler's time slice, whatever the cache does; so the slowest flat-out
//   lookup is compared with the slowest pass of the same threads doing the
//   same loop without the cache (a computation as long as a lookup).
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
#include <numeric>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/bounded_text.h"
#include "bench/bench_row.h"
#include "velmira/settings/settings.h"
#include "velmira/xtier/xcache.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmira::copy_text;
using velmira::xtier::XcacheEntry;
constexpr int kConnectStrings = 10;
constexpr int kReaders = 16;
constexpr double kGoalMb = 64.0;
constexpr double kGoalInsertUs = 2.0;
constexpr double kGoalInsertsPerSecond = 100000.0;
constexpr double kGoalSlowestMs = 1.0;
// Readers in bursts: this many lookups, then a pause. About a tenth of a
// processor per reader: still millions of lookups a second in all.
constexpr int kBurst = 256;
constexpr auto kPause = std::chrono::microseconds(200);

// Bytes in use from the heap, small blocks and mapped ones alike.
std::size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

const std::string& connect_string(int k) {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kConnectStrings; ++i)
      v.push_back("jdbc:zdb:thin:@(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db" + std::to_string(i) +
                  ".example.net)(PORT=6200))(CONNECT_DATA=(SERVICE_NAME=SALES" + std::to_string(i) +
                  ")))");
    return v;
  }();
  return all[k];
}

// Session i of a cache of n: connect string i % 10, client host
// 10.(i / 60000).0.1, port 1024 + i % 60000, server process 20000 + i; SID i
// for an odd audsid, i + n for an even one, so that a replacement is a new
// session on the same connection and no two connections share a session.
int g_sessions = 0;
void fill_entry(int i, std::uint32_t audsid, XcacheEntry* e) {
  int k = i % kConnectStrings;
  copy_text(e->url, connect_string(k).c_str());
  char text[32];
  velmira::format_text(text, sizeof text, "10.1.0.%d", k + 1);
  copy_text(e->dbhost, text);
  velmira::format_text(text, sizeof text, "sales%d", k);
  copy_text(e->service_name, text);
  e->sid_name[0] = '\0';
  velmira::format_text(text, sizeof text, "%d", 20000 + i);
  copy_text(e->spid, text);
  e->clhost = 0x0100000A | (static_cast<std::uint32_t>(i / 60000) << 8);
  e->clport = 1024 + static_cast<std::uint32_t>(i % 60000);
  e->instid = 1;
  e->sid = static_cast<std::uint32_t>(i + (audsid % 2 == 0 ? g_sessions : 0));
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
    // The NUL cannot occur inside url, so it marks where url ends. The colon keeps host 1 with
    // port 23 apart from host 12 with port 3.
    return std::string(e.url) + '\0' + std::to_string(e.clhost) + ':' + std::to_string(e.clport);
  }
  void insert(const XcacheEntry& e) {
    // Built before locking, so formatting and allocation do not lengthen the time the lock is
    // held.
    std::string k = key(e);
    std::unique_lock<std::shared_mutex> hold(lock);
    // Overwrites the session if the key exists, so replacements do not grow the map.
    by_connection[k] = {e.instid, e.sid, e.audsid, e.spid};
  }
  bool find(const XcacheEntry& e, XcacheEntry* out) {
    std::string k = key(e);
    std::shared_lock<std::shared_mutex> hold(lock);
    auto it = by_connection.find(k);
    if (it == by_connection.end()) return false;
    // Copied under the lock, because a writer may overwrite the element once it is released. On a
    // miss, out stays as it was.
    out->instid = it->second.instid;
    out->sid = it->second.sid;
    return true;
  }
};

std::vector<int> shuffled(int n, unsigned seed) {
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  return order;
}

// Microseconds per call of insert over the sessions of order, each with
// audsid; the entries are filled beforehand so that only the inserts count.
template <typename Insert>
double us_per_insert(const std::vector<int>& order, std::uint32_t audsid, Insert insert) {
  constexpr std::size_t kBatch = 4096;
  std::vector<XcacheEntry> batch(kBatch);
  double total_us = 0;
  for (std::size_t at = 0; at < order.size(); at += kBatch) {
    std::size_t n = std::min(kBatch, order.size() - at);
    for (std::size_t k = 0; k < n; ++k) fill_entry(order[at + k], audsid, &batch[k]);
    auto t0 = Clock::now();
    for (std::size_t k = 0; k < n; ++k) insert(batch[k]);
    total_us += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  }
  return total_us / static_cast<double>(order.size());
}

struct Result {
  double per_second;
  double inserts_per_second;
  double worst_ms;
  double p9999_ms;
  long misses;
};

// Lookups from readers threads for seconds while one thread replaces
// random sessions (a new audsid each time); in bursts, or flat out.
template <typename Find, typename Insert>
Result measure(int readers, int sessions, double seconds, bool bursts, Find find, Insert insert) {
  std::atomic<bool> stop{false};
  std::atomic<long> total{0}, misses{0}, inserts{0};
  // Lookup times per reader: a count per microsecond up to 100 ms, and the
  // slowest exactly.
  constexpr std::size_t kBuckets = 100000;
  std::vector<std::vector<std::uint32_t>> took_us(static_cast<std::size_t>(readers),
                                                  std::vector<std::uint32_t>(kBuckets, 0));
  std::atomic<long> worst_ns{0};
  std::thread inserter([&] {
    constexpr int kPrepared = 4096;
    std::vector<XcacheEntry> prepared(kPrepared);
    std::mt19937 rng(7);
    std::uint32_t audsid = 1000;
    long n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      for (auto& e : prepared) fill_entry(static_cast<int>(rng() % sessions), ++audsid, &e);
      for (int k = 0; k < kPrepared && !stop.load(std::memory_order_relaxed); ++k, ++n)
        insert(prepared[k]);
    }
    inserts.store(n);
  });
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&, r] {
      constexpr int kKeys = 1024;
      std::vector<XcacheEntry> keys(kKeys);
      std::mt19937 rng(100 + r);
      for (auto& k : keys) fill_entry(static_cast<int>(rng() % sessions), 0, &k);
      auto out = std::make_unique<XcacheEntry>();
      std::vector<std::uint32_t>& took = took_us[static_cast<std::size_t>(r)];
      long n = 0, miss = 0, worst = 0;
      for (std::size_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
        auto t0 = Clock::now();
        if (!find(keys[k % kKeys], out.get())) ++miss;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        ++took[std::min<std::size_t>(static_cast<std::size_t>(ns / 1000), kBuckets - 1)];
        worst = std::max<long>(worst, ns);
        ++n;
        if (bursts && k % kBurst == kBurst - 1) std::this_thread::sleep_for(kPause);
      }
      total += n;
      misses += miss;
      long prev = worst_ns.load();
      while (worst > prev && !worst_ns.compare_exchange_weak(prev, worst)) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (auto& t : threads) t.join();
  inserter.join();
  double count = 0;
  for (const auto& v : took_us)
    for (std::uint32_t c : v) count += c;
  double below = 0, p9999 = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    for (const auto& v : took_us) below += v[b];
    if (below >= count * 0.9999) {
      p9999 = (static_cast<double>(b) + 1) / 1000.0;
      break;
    }
  }
  return {static_cast<double>(total.load()) / seconds, static_cast<double>(inserts.load()) / seconds,
          worst_ns.load() / 1e6, p9999, misses.load()};
}

// The machine's own floor for the flat-out measurement: the same threads
// and loop, each "lookup" a computation of about ns_per_lookup that shares
// nothing, the writer spinning. The slowest pass in milliseconds.
double slowest_pass_without_cache(int readers, double seconds, double ns_per_lookup) {
  // Calibrate the computation's length on this machine.
  auto work = [](int rounds) {
    std::uint64_t x = 88172645463325252ull;
    for (int r = 0; r < rounds; ++r) x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  int rounds = 1000;
  auto t0 = Clock::now();
  std::uint64_t sink = 0;
  for (int k = 0; k < 1000; ++k) sink += work(rounds);
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / 1000.0;
  rounds = std::max(1, static_cast<int>(rounds * ns_per_lookup / std::max(ns, 1.0)));
  std::atomic<bool> stop{false};
  std::atomic<long> worst_ns{0};
  std::atomic<std::uint64_t> sinks{sink};
  std::thread spinner([&] {
    std::uint64_t s = 0;
    while (!stop.load(std::memory_order_relaxed)) s += work(rounds);
    sinks += s;
  });
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&] {
      long worst = 0;
      std::uint64_t s = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        auto t = Clock::now();
        s += work(rounds);
        worst = std::max<long>(worst, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
      }
      sinks += s;
      long prev = worst_ns.load();
      while (worst > prev && !worst_ns.compare_exchange_weak(prev, worst)) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (auto& t : threads) t.join();
  spinner.join();
  return worst_ns.load() / 1e6;
}

void goal_row(const char* figure, double value, const char* unit, int decimals, double goal,
              const char* goal_unit, const char* op) {
  char reference[48];
  std::snprintf(reference, sizeof reference, "%g %s goal", goal, goal_unit);
  char goal_text[8];
  std::snprintf(goal_text, sizeof goal_text, "%s 1", op);
  bench::print_row(figure, bench::Measure(value, unit, decimals).text, reference, value / goal,
                   goal_text);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  double seconds = 2.0;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg.rfind("seconds=", 0) == 0) seconds = std::atof(arg.c_str() + 8);
    else sizes.push_back(std::atoi(arg.c_str()));
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  std::sort(sizes.begin(), sizes.end());
  const int largest = sizes.back();
  std::printf("xtier cache: sessions over %d connect strings inserted in random order, %.1f s per "
              "measurement, %u cpus\n",
              kConnectStrings, seconds, std::thread::hardware_concurrency());
  bench::print_load();

  double cache_mb = 0, plain_mb = 0;
  for (int n : sizes) {
    velmira::settings::yolxcachelimit.store(n);
    g_sessions = n;
    std::vector<int> order = shuffled(n, 11);
    velmira::xtier::init_cache();  // frees what the last size held
    std::size_t before = heap_in_use();
    double insert_us = us_per_insert(order, 1, [](const XcacheEntry& x) { velmira::xtier::insert_cache(x); });
    double mb = (heap_in_use() - before) / 1048576.0;
    std::vector<int> again = shuffled(n, 12);
    if (again.size() > 200000) again.resize(200000);
    double replace_us = us_per_insert(again, 2, [](const XcacheEntry& x) { velmira::xtier::insert_cache(x); });
    // New sessions at the bound: each drops the one confirmed longest ago.
    std::vector<int> fresh(std::min<std::size_t>(200000, static_cast<std::size_t>(n)));
    for (std::size_t k = 0; k < fresh.size(); ++k) fresh[k] = 2 * n + static_cast<int>(k);
    std::shuffle(fresh.begin(), fresh.end(), std::mt19937(13));
    double drop_us = us_per_insert(fresh, 1, [](const XcacheEntry& x) { velmira::xtier::insert_cache(x); });
    bool all_in = velmira::xtier::xcache_count() == static_cast<std::size_t>(n);

    auto plain = std::make_unique<PlainMap>();
    before = heap_in_use();
    double plain_insert_us = us_per_insert(order, 1, [&plain](const XcacheEntry& x) { plain->insert(x); });
    double plain_size_mb = (heap_in_use() - before) / 1048576.0;
    double plain_replace_us = us_per_insert(again, 2, [&plain](const XcacheEntry& x) { plain->insert(x); });
    std::printf("%8d sessions: insert %.2f us, replace %.2f us, new at the bound %.2f us, cache %.1f MB%s"
                "; plain map: insert %.2f us, replace %.2f us, %.1f MB\n",
                n, insert_us, replace_us, drop_us, mb, all_in ? "" : " (COUNT WRONG)", plain_insert_us,
                plain_replace_us, plain_size_mb);
    char figure[96];
    std::snprintf(figure, sizeof figure, "xtier cache insert, %d sessions", n);
    goal_row(figure, insert_us, "us", 2, kGoalInsertUs, "us", "<=");
    std::snprintf(figure, sizeof figure, "xtier cache replace, %d sessions", n);
    goal_row(figure, replace_us, "us", 2, kGoalInsertUs, "us", "<=");
    std::snprintf(figure, sizeof figure, "xtier cache new session at the bound, %d sessions", n);
    goal_row(figure, drop_us, "us", 2, kGoalInsertUs, "us", "<=");
    if (n == largest) {
      cache_mb = mb;
      plain_mb = plain_size_mb;
    }
  }
  char figure[96];
  std::snprintf(figure, sizeof figure, "xtier cache memory, %d sessions", largest);
  goal_row(figure, cache_mb, "MB", 1, kGoalMb, "MB", "<=");
  std::printf("  cache/plain map memory %.2f\n", cache_mb / plain_mb);

  // The cache holds the largest size still (the last loop left it full).
  auto plain = std::make_unique<PlainMap>();
  {
    auto e = std::make_unique<XcacheEntry>();
    for (int i : shuffled(largest, 11)) {
      fill_entry(i, 1, e.get());
      plain->insert(*e);
    }
  }
  velmira::xtier::init_cache();
  us_per_insert(shuffled(largest, 11), 1, [](const XcacheEntry& x) { velmira::xtier::insert_cache(x); });
  auto cache_find = [](const XcacheEntry& k, XcacheEntry* out) {
    return velmira::xtier::find_by_connection(k, out);
  };
  auto cache_insert = [](const XcacheEntry& x) { velmira::xtier::insert_cache(x); };
  auto plain_find = [&plain](const XcacheEntry& k, XcacheEntry* out) { return plain->find(k, out); };
  auto plain_insert = [&plain](const XcacheEntry& x) { plain->insert(x); };
  Result c = measure(kReaders, largest, seconds, true, cache_find, cache_insert);
  Result p = measure(kReaders, largest, seconds, true, plain_find, plain_insert);
  Result cf = measure(kReaders, largest, seconds, false, cache_find, cache_insert);
  Result pf = measure(kReaders, largest, seconds, false, plain_find, plain_insert);
  double floor_ms = slowest_pass_without_cache(kReaders, seconds, 1e9 * kReaders / std::max(cf.per_second, 1.0));
  for (auto [name, r] : {std::make_pair("cache, bursts", c), std::make_pair("plain map, bursts", p),
                         std::make_pair("cache, flat out", cf), std::make_pair("plain map, flat out", pf)}) {
    std::printf("%-19s %d readers and 1 writer at %d sessions: %.0f lookups/s, %.0f inserts/s, "
                "slowest lookup %.3f ms (99.99th percentile %.3f ms)%s\n",
                name, kReaders, largest, r.per_second, r.inserts_per_second, r.worst_ms, r.p9999_ms,
                r.misses ? "  MISSES" : "");
  }
  std::printf("the same threads flat out without the cache: slowest pass %.3f ms\n", floor_ms);
  std::snprintf(figure, sizeof figure, "xtier cache inserts/s, %d readers in bursts, %d sessions", kReaders,
                largest);
  goal_row(figure, c.inserts_per_second, "/s", 0, kGoalInsertsPerSecond, "/s", ">=");
  std::snprintf(figure, sizeof figure, "xtier cache slowest lookup, %d readers in bursts, %d sessions",
                kReaders, largest);
  goal_row(figure, c.worst_ms, "ms", 3, kGoalSlowestMs, "ms", "<=");
  std::snprintf(figure, sizeof figure, "xtier cache inserts/s, %d readers flat out, %d sessions", kReaders,
                largest);
  goal_row(figure, cf.inserts_per_second, "/s", 0, kGoalInsertsPerSecond, "/s", ">=");
  std::snprintf(figure, sizeof figure, "xtier cache slowest lookup, %d readers flat out vs no cache", kReaders);
  bench::print_row(figure, bench::Measure(cf.worst_ms, "ms", 3).text, bench::Measure(floor_ms, "ms", 3).text,
                   cf.worst_ms / floor_ms, "-");
  std::snprintf(figure, sizeof figure, "xtier cache lookups/s, %d readers flat out, %d sessions", kReaders,
                largest);
  bench::print_row(figure, bench::Measure(cf.per_second, "/s", 0).text,
                   bench::Measure(pf.per_second, "/s", 0).text, cf.per_second / pf.per_second, "-");
  bench::print_load();
  return 0;
}
