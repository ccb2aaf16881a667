// One 10,000,000-byte answer through get_info, against a raw read of the
// same answer from the same simulated agent into one buffer, in the same
// run. Goal: at least 1 GB/s.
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

// Puts two simulated agents on one loopback listener: the first is read straight from its socket,
// the second is handed to a registry record and driven through get_info. After one untimed pass,
// each round times one raw read and one get_info call back to back, so slow drift of the machine
// falls on both. The medians give the throughput, and a wrong length or a failed exchange aborts
// the run.
int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::size_t kAnswer = 10000000;
  velmira::registry::registry_init();
  velmira::channel::build_canned_answers();
  velmira::settings::yoltimeout.store(30);

  agentsim::Behaviour b;
  b.mode = agentsim::Mode::kOverlong;
  b.overlong_bytes = kAnswer;
  int port;
  int lfd = bench::listen_loopback(&port);
  agentsim::Agent raw_agent("127.0.0.1", port, {}, b);
  raw_agent.connect_and_register();
  // Accepting before the second agent connects ties raw_fd to raw_agent. It also drains the
  // registration, which would otherwise sit in front of the first answer.
  int raw_fd = bench::accept_registered(lfd);
  agentsim::Agent rec_agent("127.0.0.1", port, {}, b);
  rec_agent.connect_and_register();
  int rec_fd = bench::accept_registered(lfd);
  raw_agent.start();
  rec_agent.start();
  velmira::registry::JvmInfo* rec = bench::record_for(rec_fd);

  // Must exceed 10,000,007 bytes (answer plus 7-byte terminator): read_until_terminator returns -1
  // once the buffer fills without a terminator.
  const std::size_t cap = velmira::channel::kJavaRequestCapacity;
  std::unique_ptr<char[]> raw_buf(new char[cap]);
  std::unique_ptr<char[]> answer(new char[cap]);
  const std::string raw_request = std::string("1|showmem|32768") + agentsim::kTerminator;
  auto raw_once = [&] {
    agentsim::send_all(raw_fd, raw_request.data(), raw_request.size());
    if (bench::read_until_terminator(raw_fd, raw_buf.get(), cap) != static_cast<long>(kAnswer + 7)) std::abort();
  };
  char request[64];
  auto get_info_once = [&] {
    velmira::copy_text(request, "1|showmem|32768");
    std::lock_guard<velmira::platform::AgentMutex> hold(rec->agent_lock);
    if (velmira::channel::get_info(rec, request, answer.get(), 0, cap) != 0) std::abort();
    // This scan of ten million bytes runs inside the timed interval, so its cost counts towards
    // get_info.
    if (std::strlen(answer.get()) < kAnswer) std::abort();
  };
  // new char[cap] leaves the buffers unwritten, so this pass takes their first page faults.
  raw_once();
  get_info_once();
  std::vector<double> raw_t, gi_t;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = bench::Clock::now();
    raw_once();
    raw_t.push_back(bench::seconds_since(t0));
    t0 = bench::Clock::now();
    get_info_once();
    gi_t.push_back(bench::seconds_since(t0));
  }
  std::sort(raw_t.begin(), raw_t.end());
  std::sort(gi_t.begin(), gi_t.end());
  double raw_s = raw_t[raw_t.size() / 2], gi_s = gi_t[gi_t.size() / 2];
  // For example, a median of 0.005 s gives 2.00 GB/s.
  std::printf("raw read        : %.2f ms, %.2f GB/s\n", raw_s * 1e3, kAnswer / raw_s / 1e9);
  std::printf("get_info        : %.2f ms, %.2f GB/s (goal >= 1 GB/s)\n", gi_s * 1e3, kAnswer / gi_s / 1e9);
  std::printf("ratio get_info/raw time: %.3f (medians of %d); ratio to the 1 GB/s goal: %.2f\n", gi_s / raw_s,
              rounds, kAnswer / gi_s / 1e9);
  {
    char reference[64];
    std::snprintf(reference, sizeof reference, "1 GB/s goal (raw %.2f GB/s)", kAnswer / raw_s / 1e9);
    bench::print_row("get_info 10 MB answer vs 1 GB/s", bench::Measure(kAnswer / gi_s / 1e9, "GB/s", 2).text,
                     reference, kAnswer / gi_s / 1e9, ">= 1");
  }
  raw_agent.stop();
  rec_agent.stop();
  return 0;
}
