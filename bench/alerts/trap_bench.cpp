// Trap benchmark, in alternating rounds of the same run, medians of the
// rounds, against a bare sendto loop of a datagram of the same size on one
// socket:
//   - the alarm from its texts, the path of Yol.yolSendSNMP (the station's
//     address, the message around its fixed parts, one datagram on the
//     process's socket); goal: at least 0.9 times the bare rate;
//   - yol_send_snmp on an argument vector (option scan, the message from
//     the object names); goal: at least 0.7 times the bare rate.
// Rows in the format of bench/bench_row.h.
//
// The datagrams go to port 162 of 127.0.0.3, a loopback address no test
// binds (the trap tests listen on 127.0.0.1), and are dropped there.
//
//   trap_bench [sends-per-round]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_row.h"
#include "velmira/trap/alarm_trap.h"
#include "velmira/trap/snmp_args.h"
#include "velmira/trap/snmp_trap.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kStation = "127.0.0.3";

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int sends = argc > 1 ? std::atoi(argv[1]) : 20000;
  using namespace velmira::trap;
  SnmpArgVector v;
  const int count =
      fill_trap_arguments(v, {kStation, "CPU usage above 90%", "app1", "jvm-7", "07-Mar-2026"});
  std::uint8_t msg[kMaxTrapMessage];
  const std::size_t size =
      build_trap_message(count, v, scan_trap_options(count, v).trap_index, msg, sizeof msg);
  const AlarmTexts alarm{kStation, "CPU usage above 90%", "app1", "jvm-7", "07-Mar-2026"};
  if (size == 0 || yol_send_snmp(count, v) != static_cast<int>(size) ||
      send_alarm_trap(alarm) != static_cast<int>(size)) {
    std::fprintf(stderr, "trap_bench: yol_send_snmp failed\n");
    return 1;
  }

  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kTrapPort);
  inet_pton(AF_INET, kStation, &to.sin_addr);
  if (fd < 0) return 1;

  bench::print_load();
  std::vector<double> ours, texts, bare;
  for (int round = 0; round < 9; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < sends; ++i) {
      if (send_alarm_trap(alarm) <= 0) return 1;
    }
    texts.push_back(sends / seconds_since(t0));
    t0 = Clock::now();
    for (int i = 0; i < sends; ++i) {
      if (yol_send_snmp(count, v) <= 0) return 1;
    }
    ours.push_back(sends / seconds_since(t0));
    t0 = Clock::now();
    for (int i = 0; i < sends; ++i) {
      if (::sendto(fd, msg, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        std::perror("trap_bench: sendto");
        return 1;
      }
    }
    bare.push_back(sends / seconds_since(t0));
  }
  ::close(fd);
  const double a = median(ours), b = median(bare), t = median(texts);
  std::printf("trap of %zu octets to %s:%u, %d sends per round\n", size, kStation, kTrapPort, sends);
  bench::print_row("traps/s, alarm from its texts (yolSendSNMP's path) vs bare sendto, C++",
                   bench::Measure(t, "/s", 0).text, bench::Measure(b, "/s", 0).text, t / b, ">= 0.9");
  bench::print_row("traps/s, yol_send_snmp on an argument vector vs bare sendto",
                   bench::Measure(a, "/s", 0).text, bench::Measure(b, "/s", 0).text, a / b, ">= 0.7");
  bench::print_load();
  return 0;
}
