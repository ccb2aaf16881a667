// 256 simulated agents connect at once: the time until the last one is in
// the registry, against the time a bare accept loop needs to take the same
// 256 registration messages, in the same run. Goal: under 3 s.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_row.h"
#include "bench/link/bench_util.h"
#include "tests/unit/support/quiet_host.h"
#include "tools/agentsim/agent_sim.h"
#include "velmira/link/listener.h"
#include "velmira/settings/statcode.h"

namespace {

constexpr int kAgents = 256;

int free_port() {
  int port;
  int fd = bench::listen_loopback(&port);
  ::close(fd);
  return port;
}

// Starts kAgents agents at once against port, each on its own thread, all
// released together once every thread is ready; *t0 is the release time.
// Returns the agents once all have sent their registration.
std::vector<std::unique_ptr<agentsim::Agent>> storm(int port, bool serve, bench::Clock::time_point* t0) {
  std::vector<std::unique_ptr<agentsim::Agent>> agents;
  for (int i = 0; i < kAgents; ++i) {
    agentsim::Registration r;
    r.agent_id = std::to_string(10000 + i);
    agents.push_back(std::make_unique<agentsim::Agent>("127.0.0.1", port, r));
  }
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (auto& a : agents) {
    threads.emplace_back([&, p = a.get()] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (!p->connect_and_register()) std::fprintf(stderr, "agent could not connect\n");
      if (serve) p->start();
    });
  }
  while (ready.load() < kAgents) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *t0 = bench::Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  return agents;
}

}  // namespace

int main() {
  // Reference: a bare loop that accepts and reads each registration.
  int port;
  int lfd = bench::listen_loopback(&port);
  std::vector<int> fds;
  bench::Clock::time_point t0;
  std::thread acceptor([&] {
    for (int i = 0; i < kAgents; ++i) fds.push_back(bench::accept_registered(lfd));
  });
  auto raw_agents = storm(port, false, &t0);
  acceptor.join();
  double raw_s = bench::seconds_since(t0);
  for (int fd : fds) ::close(fd);
  ::close(lfd);
  raw_agents.clear();

  velmira::testing::QuietHost host;
  velmira::link::ListenerArgs a;
  a.port = free_port();
  a.timeout = 10;
  a.loopTimeout = 5;
  a.attach_host = [&] { velmira::registry::set_host_callbacks(&host); };
  a.detach_host = [] { velmira::registry::set_host_callbacks(nullptr); };
  std::thread listener([a] { velmira::link::run_listener(a); });
  char status[velmira::settings::kStatcodeCap] = "";
  while (std::strcmp(status, "Ready") != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    velmira::settings::get_statcode(status, sizeof status);
  }
  auto agents = storm(a.port, true, &t0);
  for (;;) {
    {
      velmira::MutexLock hold(velmira::registry::registry_lock);
      if (velmira::registry::java_agents.free_list_num == velmira::registry::kAgentsPerKind - kAgents) break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  double s = bench::seconds_since(t0);
  // The last registration ends with its rules push; wait for it too.
  for (auto& ag : agents) ag->wait_requests(1, 10000);
  double pushed_s = bench::seconds_since(t0);
  velmira::link::request_listener_stop();
  listener.join();

  std::printf("bare accept of %d registrations : %.3f s\n", kAgents, raw_s);
  std::printf("all %d agents in the registry   : %.3f s (rules pushed to all: %.3f s; goal < 3 s)\n", kAgents,
              s, pushed_s);
  std::printf("ratio listener/bare accept: %.2f; ratio to the 3 s goal: %.3f\n", pushed_s / raw_s,
              pushed_s / 3.0);
  {
    char reference[64];
    std::snprintf(reference, sizeof reference, "3 s goal (bare accept %.3f s)", raw_s);
    bench::print_row("registration storm, 256 agents pushed vs 3 s", bench::Measure(pushed_s, "s").text,
                     reference, pushed_s / 3.0, "<= 1");
  }
  return 0;
}
