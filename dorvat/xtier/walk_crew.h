// The walk crew: helper threads that walk the open-file directories of
// the listed processes of one "xtier01" request together with the
// worker. Each descriptor costs the kernel a few microseconds to look up,
// and a request names up to hundreds of processes with thousands of
// descriptors, so the walks of different processes run in parallel; each
// process's own directory is still walked in order up to its first match.
//
// The walk begins before the socket table exists: while the worker dumps
// the kernel's tables, the helpers read the directories and keep the
// socket inodes they meet; once the worker publishes the sorted table,
// the kept inodes are looked up in directory order and the walks go on
// with a lookup per socket, stopping at the first hit. The answer is the
// one a walk after the dump gives.
//
// The crew is sized by the work: a request wakes one thread per listed
// process, at most kMaxWalkThreads (the worker among them) and no more
// than the CPUs the process may run on.
//
// Helpers are started by the worker when it starts and live as long as
// it does. Every helper runs with cancellation disabled except inside the
// stretches of cancel_window.h (its wait for work and the walk itself),
// so it can be cancelled as safely as the worker; walk_crew_stop() does
// that after a timed-out worker has been cancelled and joined.
//
// walk_crew_start(), walk_crew_begin/finish/abandon/run and
// walk_crew_set_test_order(): the worker thread (tests: the calling
// thread). walk_crew_stop(): the main thread, while no worker runs
// (tests: the calling thread).
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "dorvat/xtier/net_entry.h"

namespace dorvat {

constexpr int kMaxWalkThreads = 8;  // the worker and up to 7 helpers
constexpr int kMaxWalkHelpers = kMaxWalkThreads - 1;
constexpr std::size_t kMaxWalkItems = 512;  // a list of at most 1,023 characters
constexpr std::size_t kWalkTextCap = 2048;  // the item texts with their terminators
// Socket inodes one thread keeps for the processes it walked before the
// table was ready; a process beyond that is walked again afterwards.
constexpr std::size_t kWalkSeenPerThread = 16384;

// Threads that walk a list of count processes where cpus CPUs are usable:
// one per process, at most kMaxWalkThreads and cpus, at least 1.
constexpr int walk_threads_for(std::size_t count, long cpus) {
  long t = static_cast<long>(count < static_cast<std::size_t>(kMaxWalkThreads) ? count : kMaxWalkThreads);
  if (t > cpus) t = cpus;
  return t < 1 ? 1 : static_cast<int>(t);
}

// CPUs this process may run on (its affinity mask), at least 1.
inline long walk_usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 1;
}

// Starts the helpers that are not running, as many as walk_threads_for
// can wake on this machine. The worker walks alone when none can be
// started.
void walk_crew_start();

// Cancels and joins the helpers and closes what they held open.
void walk_crew_stop();

// Waits until the helpers woken for the last request are done; the worker
// calls it when a fault has taken it out of a walk. Helpers never wait
// for the table, so this always ends.
void walk_crew_settle();

// Starts walking the process id texts items[0..count) (decimal digits)
// on the helpers, before the socket table exists. count is at most
// kMaxWalkItems. The crew reads a copy of the item texts, so that they
// need not outlive the call; items past kWalkTextCap bytes of text (with
// terminators) are not walked and get 0, which a list of at most 1,023
// characters never reaches. Must be followed by walk_crew_finish or
// walk_crew_abandon.
void walk_crew_begin(const char* const* items, std::size_t count);

// Publishes table[0..n) (sorted by inode), walks the processes not yet
// taken with the helpers, and waits for them. ports[i] becomes the
// remote port of the first socket of items[i], in directory order, found
// in the table; 0 when none is found or its directory cannot be opened
// ("YOL DB Agent ERROR: 2039 PID [%s]" at level above 3). The table must
// stay unchanged until the call returns.
void walk_crew_finish(const NetEntry* table, std::size_t n, std::uint32_t* ports);

// Ends the walk begun without a table (the request failed): no further
// process is taken, and the call returns when the helpers are done.
void walk_crew_abandon();

// walk_crew_begin and walk_crew_finish at once.
void walk_crew_run(const char* const* items, std::size_t count, const NetEntry* table, std::size_t n,
                   std::uint32_t* ports);

// For tests: kTableAfterWalk makes walk_crew_finish walk every process
// before it publishes the table, so that every socket is met while the
// table does not exist yet; seen_cap (at most kWalkSeenPerThread) bounds
// the inodes a thread keeps, so that processes overflow it.
enum class WalkOrder { kOverlapped, kTableAfterWalk };
void walk_crew_set_test_order(WalkOrder order, std::size_t seen_cap);

}  // namespace dorvat
