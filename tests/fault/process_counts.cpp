/*
 * Samples a process's descriptors, threads and resident memory, and waits on the first two by
 * polling against a steady-clock deadline. Both waits return their latest sample even when time
 * runs out, so the caller has to compare the counts itself.
 */
#include "process_counts.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/unit/support/proc_entries.h"

namespace fault_test {
namespace {

long rss_kb(const std::string& dir) {
  std::ifstream f(dir + "/status");
  std::string line;
  // For "VmRSS:   5120 kB", stol skips the blanks after the colon, stops at " kB" and gives 5120.
  while (std::getline(f, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

ProcessCounts counts_of(pid_t pid) {
  // Freed memory the allocator still keeps (its per-thread arenas) would
  // count as growth: it goes back to the system first.
  if (pid == 0) ::malloc_trim(0);
  // The order must match the fields of ProcessCounts.
  return {velmira::testing::open_descriptors(pid), velmira::testing::thread_count(pid),
          rss_kb(velmira::testing::proc_dir(pid))};
}

ProcessCounts steady_counts(pid_t pid, int limit_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  ProcessCounts last = counts_of(pid);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ProcessCounts now = counts_of(pid);
    // Resident memory is left out, as it may keep moving in an idle process.
    if ((now.fds == last.fds && now.threads == last.threads) || std::chrono::steady_clock::now() >= deadline)
      return now;
    // Each sample is compared with the one just before it, not with the first.
    last = now;
  }
}

ProcessCounts settled_counts(const ProcessCounts& before, pid_t pid, int limit_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    ProcessCounts now = counts_of(pid);
    // The sample comes before the deadline check, so even a zero limit yields real counts.
    if ((now.fds <= before.fds && now.threads <= before.threads) || std::chrono::steady_clock::now() >= deadline)
      return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void print_counts(const std::string& name, const ProcessCounts& before, const ProcessCounts& after,
                  const std::string& extra) {
  std::printf("fault %s: fds %d -> %d, threads %d -> %d, rss_kb %ld -> %ld%s\n", name.c_str(), before.fds,
              after.fds, before.threads, after.threads, before.rss_kb, after.rss_kb, extra.c_str());
  // Piped output is block-buffered, and a later crash would lose the line.
  std::fflush(stdout);
}

}  // namespace fault_test
