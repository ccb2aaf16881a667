// Parallel walk of the listed processes' open-file directories, begun
// while the socket table is still being built.
#include "dorvat/xtier/walk_crew.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "dorvat/cancel_cleanup.h"
#include "dorvat/cancel_join.h"
#include "dorvat/cancel_window.h"
#include "dorvat/log.h"
#include "dorvat/worker_scratch.h"
#include "dorvat/xtier/fd_walk.h"
#include "base/bounded_text.h"

namespace dorvat {

namespace {

constexpr int kJoinLimitSeconds = 30;

// What one walking thread owns: its directory buffer and the inodes it
// keeps for the processes it walked before the table was ready.
struct Walker {
  char dents[FD_WALK_DENTS];
  std::uint32_t seen[kWalkSeenPerThread];
  std::size_t seen_used = 0;  // reset by the walker's owner when a request begins
};

struct Helper {
  pthread_t thread{};
  bool running = false;
  int start_pipe[2] = {-1, -1};  // one byte per request: "walk"
  int dir_fd = -1;               // directory open in its walk; closed by walk_crew_stop after a cancel
  Walker walker;
};

// Where a process's walk stands.
enum ItemState : int { kNotWalked, kResolved, kPending, kOverflow };

Helper g_helpers[kMaxWalkHelpers];
int g_done_pipe[2] = {-1, -1};  // one byte per helper and request: "my share is done"
Walker g_worker_walker;
long g_cpus = 1;  // set by walk_crew_start

// The request being walked; set by the worker before it wakes the
// helpers (the pipe write orders it before their reads). The item texts
// are copied here because a helper may still read them after a timed-out
// worker has been cancelled, its stack gone, and before walk_crew_stop.
char g_item_text[kWalkTextCap];
const char* g_items[kMaxWalkItems];
std::size_t g_count = 0;      // items copied and walked
std::size_t g_requested = 0;  // items of the request, up to kMaxWalkItems
std::atomic<std::size_t> g_next{0};
int g_outstanding = 0;  // helpers woken for the current request and not yet done (worker-owned)

// The table: entries and n written by the worker before it sets ready
// (release); read by walks only after they saw ready (acquire).
FdWalkTable g_table{nullptr, 0, 0};

// Per process: its state (release by the thread that walked it), and,
// written before the state, its port and the inodes kept for it.
std::atomic<int> g_state[kMaxWalkItems];
std::atomic<std::uint32_t> g_ports[kMaxWalkItems];
std::uint32_t* g_seen_at[kMaxWalkItems];
std::size_t g_seen_n[kMaxWalkItems];

WalkOrder g_order = WalkOrder::kOverlapped;
std::size_t g_seen_cap = kWalkSeenPerThread;

void publish_table(const NetEntry* table, std::size_t n) {
  g_table.entries = table;
  g_table.n = n;
  __atomic_store_n(&g_table.ready, 1, __ATOMIC_RELEASE);
}

// Walks process i; records its state and, when the table was ready, its port.
void walk_process(std::size_t i, int* dir_fd_slot, Walker& w) {
  const char* item = g_items[i];
  std::uint32_t port = 0;
  FdWalkEnd end = FD_WALK_RESOLVED;
  char path[64];
  int dirfd = -1;
  if (!velmira::format_text(path, sizeof path, "/proc/%s/fd/", item)) {
    errno = ENAMETOOLONG;
  } else {
    dirfd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (dirfd < 0) {
    dv_log_perror(3, "YOL DB Agent ERROR: 2039 PID [%s]", item);
  } else {
    std::size_t room = kWalkSeenPerThread - w.seen_used;
    FdWalkSeen seen{w.seen + w.seen_used, room < g_seen_cap ? room : g_seen_cap, 0};
    *dir_fd_slot = dirfd;
    end = fd_walk_early(dirfd, &g_table, &seen, w.dents, &port);
    *dir_fd_slot = -1;
    ::close(dirfd);
    if (end == FD_WALK_PENDING) {
      g_seen_at[i] = seen.inodes;
      g_seen_n[i] = seen.count;
      w.seen_used += seen.count;
    }
  }
  g_ports[i].store(port, std::memory_order_relaxed);
  g_state[i].store(end == FD_WALK_PENDING    ? kPending
                   : end == FD_WALK_OVERFLOW ? kOverflow
                                             : kResolved,
                   std::memory_order_release);
}

// Takes processes until none is left.
void take_share(int* dir_fd_slot, Walker& w) {
  for (;;) {
    std::size_t i = g_next.fetch_add(1);
    if (i >= g_count) return;
    walk_process(i, dir_fd_slot, w);
  }
}

void* helper_body(void* arg) {
  cw_thread_init();
  Helper& h = *static_cast<Helper*>(arg);
  note_stack_low();
  pthread_cleanup_push(clear_stack_marks, nullptr);
  for (;;) {
    if (cw_wait_readable(h.start_pipe[0]) != 1) continue;
    char c;
    if (::read(h.start_pipe[0], &c, 1) != 1) continue;
    h.walker.seen_used = 0;
    take_share(&h.dir_fd, h.walker);
    const char done = 'd';
    while (::write(g_done_pipe[1], &done, 1) < 0 && errno == EINTR) {
    }
  }
  pthread_cleanup_pop(0);
  return nullptr;
}

void close_pair(int (&p)[2]) {
  for (int& fd : p) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

void walk_crew_start() {
  g_cpus = walk_usable_cpus();
  if (g_done_pipe[0] < 0 && ::pipe2(g_done_pipe, O_CLOEXEC) != 0) return;
  const int wanted = walk_threads_for(kMaxWalkItems, g_cpus) - 1;
  for (int k = 0; k < wanted; ++k) {
    Helper& h = g_helpers[k];
    if (h.running) continue;
    if (h.start_pipe[0] < 0 && ::pipe2(h.start_pipe, O_CLOEXEC | O_NONBLOCK) != 0) continue;
    h.running = pthread_create(&h.thread, nullptr, helper_body, &h) == 0;
  }
}

void walk_crew_stop() {
  for (Helper& h : g_helpers) {
    if (!h.running) continue;
    if (!cancel_and_join(h.thread, kJoinLimitSeconds)) {
      // Left to end at its next stretch; its pipes stay with it.
      h.start_pipe[0] = h.start_pipe[1] = -1;
      h.dir_fd = -1;
    } else {
      if (h.dir_fd >= 0) ::close(h.dir_fd);
      h.dir_fd = -1;
      close_pair(h.start_pipe);
    }
    h.running = false;
  }
  close_pair(g_done_pipe);
  g_outstanding = 0;
}

void walk_crew_settle() {
  while (g_outstanding > 0) {
    if (cw_wait_readable(g_done_pipe[0]) != 1) continue;
    char sink[kMaxWalkHelpers];
    ssize_t got = ::read(g_done_pipe[0], sink, static_cast<std::size_t>(g_outstanding));
    if (got > 0) g_outstanding -= static_cast<int>(got);
  }
}

void walk_crew_begin(const char* const* items, std::size_t count) {
  if (count > kMaxWalkItems) count = kMaxWalkItems;
  g_requested = count;
  std::size_t used = 0;
  std::size_t copied = 0;
  for (; copied < count; ++copied) {
    const std::size_t len = std::strlen(items[copied]);
    if (len + 1 > kWalkTextCap - used) break;
    std::memcpy(g_item_text + used, items[copied], len + 1);
    g_items[copied] = g_item_text + used;
    used += len + 1;
  }
  g_count = copied;
  __atomic_store_n(&g_table.ready, 0, __ATOMIC_RELAXED);
  for (std::size_t i = 0; i < copied; ++i) {
    g_state[i].store(kNotWalked, std::memory_order_relaxed);
    g_ports[i].store(0, std::memory_order_relaxed);
  }
  g_next.store(0);
  g_worker_walker.seen_used = 0;

  const char go = 'w';
  int wake = walk_threads_for(copied, g_cpus) - 1;
  for (Helper& h : g_helpers) {
    if (wake == 0) break;
    if (h.running && ::write(h.start_pipe[1], &go, 1) == 1) {
      ++g_outstanding;
      --wake;
    }
  }
}

void walk_crew_finish(const NetEntry* table, std::size_t n, std::uint32_t* ports) {
  const std::size_t count = g_count;
  if (g_order == WalkOrder::kTableAfterWalk) {
    take_share(&worker_scratch.dir_fd, g_worker_walker);
    walk_crew_settle();
  }
  publish_table(table, n);
  take_share(&worker_scratch.dir_fd, g_worker_walker);
  walk_crew_settle();
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t port = g_ports[i].load(std::memory_order_relaxed);
    switch (g_state[i].load(std::memory_order_acquire)) {
      case kPending: {
        const FdWalkSeen seen{g_seen_at[i], g_seen_n[i], g_seen_n[i]};
        fd_walk_seen_find(&seen, table, n, &port);
        break;
      }
      case kOverflow:
        // Walked again, now with the table.
        walk_process(i, &worker_scratch.dir_fd, g_worker_walker);
        port = g_ports[i].load(std::memory_order_relaxed);
        break;
      default:
        break;
    }
    ports[i] = port;
  }
  for (std::size_t i = count; i < g_requested; ++i) ports[i] = 0;
}

void walk_crew_abandon() {
  g_next.store(kMaxWalkItems);
  publish_table(nullptr, 0);
  walk_crew_settle();
}

void walk_crew_run(const char* const* items, std::size_t count, const NetEntry* table, std::size_t n,
                   std::uint32_t* ports) {
  walk_crew_begin(items, count);
  walk_crew_finish(table, n, ports);
}

void walk_crew_set_test_order(WalkOrder order, std::size_t seen_cap) {
  g_order = order;
  g_seen_cap = seen_cap < kWalkSeenPerThread ? seen_cap : kWalkSeenPerThread;
}

}  // namespace dorvat
