// Counts of a process taken from /proc: open descriptors, threads and
// resident memory (with freed memory given back first), and the one line per case that the fault suite prints.
#pragma once

#include <sys/types.h>

#include <string>

namespace fault_test {

struct ProcessCounts {
  int fds = -1;
  int threads = -1;
  long rss_kb = -1;
};

// Counts of pid (0: this process); -1 fields when /proc could not be read.
ProcessCounts counts_of(pid_t pid = 0);

// Counts of pid once they hold still for 100 ms (a thread or connection
// that is ending when the case starts is not counted), for up to limit_ms.
ProcessCounts steady_counts(pid_t pid = 0, int limit_ms = 5000);

// Polls until the descriptor and thread counts of pid come back to at most
// those of before, for up to limit_ms; returns the last counts. Closing a
// peer's connection and ending a thread take a moment on the other side.
ProcessCounts settled_counts(const ProcessCounts& before, pid_t pid = 0, int limit_ms = 10000);

// Prints "fault <name>: fds A -> B, threads A -> B, rss_kb A -> B<extra>".
void print_counts(const std::string& name, const ProcessCounts& before, const ProcessCounts& after,
                  const std::string& extra = "");

// The bound on resident growth over one case: the C library keeps up to
// 40 MB of ended threads' stacks for reuse, and the console keeps its
// answer buffers. AddressSanitizer keeps freed
// blocks in its quarantine (256 MB by default) and ThreadSanitizer keeps
// the shadow of all memory touched, so their builds get that much more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kRssGrowthLimitKb = (128 + 512) * 1024;
#else
constexpr long kRssGrowthLimitKb = 128 * 1024;
#endif

}  // namespace fault_test
