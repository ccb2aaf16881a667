// Answer buffers: Yol.yolreq latency for small (200-byte) and large
// (10,000,000-byte) answers, from one thread and from 16 threads at once
// (more than the warm buffers), against a raw loopback exchange of the same
// request and answer with the same simulated agent into a buffer kept
// resident, measured in the same run: from one thread call by call
// alternating (ratio of the medians), from many in alternating rounds
// (median ratio).
// Then the resident memory of the answer buffers after 16 and 64 threads
// have each had a 10 MB answer and stay alive, idle (read from
// /proc/self/smaps), against the warm buffers' size.
// Prints one table: figure, project, reference, ratio, goal.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_row.h"
#include "bench/link/bench_util.h"
#include "tests/unit/support/smaps.h"
#include "tools/agentsim/agent_sim.h"
#include "velmira/channel/protocol.h"
#include "velmira/dispatch/yolreq.h"
#include "velmira/settings/statcode.h"
#include "velmira/settings/settings.h"

namespace {

constexpr std::size_t kSmall = 200;
constexpr std::size_t kLarge = 10'000'000;
constexpr int kThreads = 16;
constexpr int kWarm = 4;  // the default of the warm-buffer setting
constexpr std::size_t kBufferBytes = 64 + velmira::channel::kJavaRequestCapacity;

// One simulated agent reached through the library (a registry record) and
// one with the same answer reached over a raw connection.
struct Pair {
  std::unique_ptr<agentsim::Agent> lib_agent, raw_agent;
  int slot = 0;
  int raw_fd = -1;
  std::unique_ptr<char[]> raw_buf;  // resident: touched before the runs
};

Pair make_pair(int lfd, int port, std::size_t answer) {
  agentsim::Behaviour b;
  b.answer = std::string(answer - 1, 'a') + "\x1f";
  Pair p;
  p.lib_agent = std::make_unique<agentsim::Agent>("127.0.0.1", port, agentsim::Registration{}, b);
  p.lib_agent->connect_and_register();
  int lib_fd = bench::accept_registered(lfd);
  p.raw_agent = std::make_unique<agentsim::Agent>("127.0.0.1", port, agentsim::Registration{}, b);
  p.raw_agent->connect_and_register();
  p.raw_fd = bench::accept_registered(lfd);
  int one = 1;
  setsockopt(lib_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(p.raw_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  p.lib_agent->start();
  p.raw_agent->start();
  velmira::registry::JvmInfo* rec = bench::record_for(lib_fd);
  velmira::registry::active_num_jvm.fetch_add(1);
  p.slot = rec->id;
  p.raw_buf.reset(new char[velmira::channel::kJavaRequestCapacity]);
  std::memset(p.raw_buf.get(), 0, velmira::channel::kJavaRequestCapacity);
  return p;
}

// "thrinfo" as the agent receives it.
const std::string kRawRequest = std::string("1|showstack|256|^|^") + agentsim::kTerminator;

void raw_once(Pair& p, std::size_t answer) {
  agentsim::send_all(p.raw_fd, kRawRequest.data(), kRawRequest.size());
  long n = bench::read_until_terminator(p.raw_fd, p.raw_buf.get(), velmira::channel::kJavaRequestCapacity);
  if (n != static_cast<long>(answer + 7)) std::abort();
}

// One call; the text stays in *keep when keep is given.
void lib_once(const Pair& p, std::size_t answer, velmira::dispatch::RequestResult* keep = nullptr) {
  std::string slot = std::to_string(p.slot);
  std::vector<const char*> args = {"thrinfo", "benchhost", "7001", slot.c_str()};
  args.resize(velmira::dispatch::kRequestArgCount, nullptr);
  velmira::dispatch::RequestResult local;
  velmira::dispatch::RequestResult* r = keep != nullptr ? keep : &local;
  if (velmira::dispatch::yolreq(velmira::dispatch::read_request_args(args.data()), r) != 0 ||
      r->text().size() < answer) {
    std::abort();
  }
}

// Seconds per call of fn(pair) run calls times on each of the pairs, one
// thread per pair, all started together.
template <typename Fn>
double per_call(std::vector<Pair*>& pairs, int calls, Fn fn) {
  std::vector<std::thread> threads;
  auto t0 = bench::Clock::now();
  for (Pair* p : pairs) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < calls; ++i) fn(*p);
    });
  }
  for (auto& t : threads) t.join();
  return bench::seconds_since(t0) / calls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Row {
  std::string figure;
  double project, reference;
  std::string unit;
  std::string goal;
};

Row latency_row(const char* figure, std::vector<Pair*> pairs, std::size_t answer, int calls,
                int rounds, const char* goal) {
  const bool ms = answer >= kLarge;
  std::vector<double> lib, raw, ratio;
  if (pairs.size() == 1) {
    // One thread: the calls alternate one by one, each timed, so that both
    // sides see the same moments of a loaded machine.
    Pair& p = *pairs[0];
    for (int i = 0; i < calls * rounds; ++i) {
      auto t0 = bench::Clock::now();
      lib_once(p, answer);
      lib.push_back(bench::seconds_since(t0));
      t0 = bench::Clock::now();
      raw_once(p, answer);
      raw.push_back(bench::seconds_since(t0));
    }
    ratio.push_back(median(lib) / median(raw));
  }
  for (int r = 0; pairs.size() > 1 && r < rounds; ++r) {
    double l = per_call(pairs, calls, [&](Pair& p) { lib_once(p, answer); });
    double w = per_call(pairs, calls, [&](Pair& p) { raw_once(p, answer); });
    lib.push_back(l);
    raw.push_back(w);
    ratio.push_back(l / w);
  }
  double m = median(ratio);
  const double scale = ms ? 1e3 : 1e6;
  return {figure, median(lib) * scale, median(lib) * scale / m, ms ? "ms" : "us", goal};
}

// n threads each have one large answer, give it up and stay alive while the
// answer buffers' resident memory is read.
double idle_resident_mb(std::vector<Pair>& large, int n) {
  std::mutex lock;
  std::condition_variable cv;
  int done = 0;         // guarded by lock
  bool release = false;  // guarded by lock
  std::vector<std::uintptr_t> seen;  // guarded by lock
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      {
        velmira::dispatch::RequestResult r;
        lib_once(large[static_cast<std::size_t>(t) % large.size()], kLarge, &r);
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(reinterpret_cast<std::uintptr_t>(r.text().data()));
      }
      std::unique_lock<std::mutex> hold(lock);
      ++done;
      cv.notify_all();
      cv.wait(hold, [&] { return release; });
    });
  }
  std::size_t bytes;
  {
    std::unique_lock<std::mutex> hold(lock);
    cv.wait(hold, [&] { return done == n; });
    bytes = velmira::testing::resident_bytes_of_mappings(seen);
    release = true;
    cv.notify_all();
  }
  for (auto& t : threads) t.join();
  return static_cast<double>(bytes) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  velmira::registry::registry_init();
  velmira::channel::build_canned_answers();
  velmira::settings::set_statcode("Ready");
  velmira::yolloglevel.store(0);
  velmira::settings::yoltimeout.store(30);
  int port;
  int lfd = bench::listen_loopback(&port);

  std::vector<Pair> small, large;
  for (int i = 0; i < kThreads; ++i) small.push_back(make_pair(lfd, port, kSmall));
  for (int i = 0; i < kThreads; ++i) large.push_back(make_pair(lfd, port, kLarge));
  std::vector<Pair*> one_small = {&small[0]}, one_large = {&large[0]}, all_small, all_large;
  for (auto& p : small) all_small.push_back(&p);
  for (auto& p : large) all_large.push_back(&p);

  // Warm-up: connections, the raw buffers' pages, the warm answer buffers.
  per_call(all_large, 1, [](Pair& p) { raw_once(p, kLarge); });
  per_call(one_small, 2000, [](Pair& p) {
    raw_once(p, kSmall);
    lib_once(p, kSmall);
  });

  std::vector<Row> rows;
  rows.push_back(latency_row("yolreq small answer, 1 thread", one_small, kSmall, 3000, rounds,
                             "<= 1.30x"));
  rows.push_back(latency_row("yolreq small answers, 16 threads at once", all_small, kSmall, 300,
                             rounds, "<= 1.30x"));
  rows.push_back(latency_row("yolreq 10 MB answer, 1 thread", one_large, kLarge, 20, rounds,
                             "<= 1.10x"));
  rows.push_back(latency_row("yolreq 10 MB answers, 4 threads at once", {all_large.begin(), all_large.begin() + kWarm},
                             kLarge, 5, rounds, "<= 1.10x"));
  rows.push_back(latency_row("yolreq 10 MB answers, 16 threads at once", all_large, kLarge, 3,
                             rounds, "<= 1.25x"));
  const double warm_mb = kWarm * static_cast<double>(kBufferBytes) / 1e6;
  for (int n : {16, 64}) {
    rows.push_back({"answer buffers resident, " + std::to_string(n) + " idle threads after 10 MB",
                    idle_resident_mb(large, n), warm_mb, "MB", "<= 1.05x"});
  }

  double load[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("answer buffers (reference: raw loopback exchange into a resident buffer; "
              "memory: %d warm buffers) load %.2f %.2f %.2f, %u CPUs\n",
              kWarm, load[0], load[1], load[2], std::thread::hardware_concurrency());
  std::printf("%-58s %14s %14s %8s  %s\n", "figure", "project", "reference", "ratio", "goal");
  for (const Row& r : rows) {
    std::printf("%-58s %11.2f %-2s %11.2f %-2s %7.2fx  %s\n", r.figure.c_str(), r.project,
                r.unit.c_str(), r.reference, r.unit.c_str(), r.project / r.reference, r.goal.c_str());
  }
  for (const Row& r : rows) {
    // The goal "<= 1.30x" in the table's form "<= 1.30".
    std::string goal = r.goal;
    if (!goal.empty() && goal.back() == 'x') goal.pop_back();
    bench::print_row(r.figure.c_str(), bench::Measure(r.project, r.unit.c_str(), 2).text,
                     bench::Measure(r.reference, r.unit.c_str(), 2).text, r.project / r.reference, goal.c_str());
  }
  ::close(lfd);
  return 0;
}
