// get_info round trip (60-byte request, 200-byte answer, both with their
// terminator) against a raw loopback TCP ping-pong of the same sizes with
// the same simulated agent, in the same run. Goal: ratio at most 1.3.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_row.h"
#include "bench/link/bench_util.h"
#include "tools/agentsim/agent_sim.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "velmira/settings/settings.h"

// Compares two paths to identical agents: raw_once sends and receives on the bare socket, while
// get_info_once goes through the record and its lock. Both are warmed up in alternation, then each
// round times a block of raw trips followed by a block of get_info trips. The goal is judged on
// the median of the per-round ratios, the times on means over all rounds.
int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int per_round = 5000;
  velmira::registry::registry_init();
  velmira::channel::build_canned_answers();
  velmira::settings::yoltimeout.store(10);

  // 53 characters plus the 7-byte terminator make 60 bytes; the answer is likewise 193 plus 7, the
  // 200 that raw_once insists on.
  const std::string request_text(60 - 7, 'r');
  agentsim::Behaviour b;
  b.answer = std::string(200 - 7, 'a');
  int port;
  int lfd = bench::listen_loopback(&port);

  // Two connections to two agents with the same behaviour: one for raw
  // ping-pong, one owned by a registry record for get_info.
  agentsim::Agent raw_agent("127.0.0.1", port, {}, b);
  raw_agent.connect_and_register();
  int raw_fd = bench::accept_registered(lfd);
  agentsim::Agent rec_agent("127.0.0.1", port, {}, b);
  rec_agent.connect_and_register();
  int rec_fd = bench::accept_registered(lfd);
  int one = 1;
  // Nagle's algorithm may hold back a small segment while earlier data is unacknowledged. Turning
  // it off on both sockets keeps such a delay out of either figure.
  setsockopt(raw_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(rec_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  raw_agent.start();
  rec_agent.start();
  velmira::registry::JvmInfo* rec = bench::record_for(rec_fd);

  // The raw path appends the terminator itself, whereas get_info is passed the text without it.
  const std::string raw_request = request_text + agentsim::kTerminator;
  char raw_buf[4096];
  auto raw_once = [&] {
    agentsim::send_all(raw_fd, raw_request.data(), raw_request.size());
    if (bench::read_until_terminator(raw_fd, raw_buf, sizeof raw_buf) != 200) std::abort();
  };
  std::unique_ptr<char[]> answer(new char[velmira::channel::kJavaRequestCapacity]);
  char request[128];
  auto get_info_once = [&] {
    // The extra byte copies the closing NUL.
    std::memcpy(request, request_text.c_str(), request_text.size() + 1);
    std::lock_guard<velmira::platform::AgentMutex> hold(rec->agent_lock);
    if (velmira::channel::get_info(rec, request, answer.get(), 0,
                                   velmira::channel::kJavaRequestCapacity) != 0)
      std::abort();
  };

  for (int i = 0; i < 2000; ++i) {
    raw_once();
    get_info_once();
  }
  std::vector<double> ratios;
  double raw_total = 0, gi_total = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = bench::Clock::now();
    for (int i = 0; i < per_round; ++i) raw_once();
    double raw_s = bench::seconds_since(t0);
    t0 = bench::Clock::now();
    for (int i = 0; i < per_round; ++i) get_info_once();
    double gi_s = bench::seconds_since(t0);
    raw_total += raw_s;
    gi_total += gi_s;
    // Dividing within a round cancels slowdowns that last longer than the round.
    ratios.push_back(gi_s / raw_s);
  }
  // With 10 rounds the median read below is index 5, the sixth smallest; it need not equal the
  // quotient of the two printed means.
  std::sort(ratios.begin(), ratios.end());
  int n = rounds * per_round;
  std::printf("raw ping-pong   : %.2f us per round trip (%d round trips)\n", raw_total / n * 1e6, n);
  std::printf("get_info        : %.2f us per round trip (%d round trips)\n", gi_total / n * 1e6, n);
  std::printf("ratio get_info/raw: %.3f (median of %d rounds; goal <= 1.3)\n", ratios[ratios.size() / 2],
              rounds);
  bench::print_row("get_info round trip from C++", bench::Measure(gi_total / n * 1e6, "us", 2).text,
                   bench::Measure(raw_total / n * 1e6, "us", 2).text, ratios[ratios.size() / 2], "<= 1.3");
  raw_agent.stop();
  rec_agent.stop();
  return 0;
}
