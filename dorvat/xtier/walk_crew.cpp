// Parallel walk of the listed processes' open-file directories.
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

struct Helper {
  pthread_t thread{};
  bool running = false;
  int start_pipe[2] = {-1, -1};  // one byte per request: "walk"
  int dir_fd = -1;               // directory open in its walk; closed by walk_crew_stop after a cancel
  char dents[FD_WALK_DENTS];
};

Helper g_helpers[kWalkHelpers];
int g_done_pipe[2] = {-1, -1};  // one byte per helper and request: "my share is done"
char g_worker_dents[FD_WALK_DENTS];

// The request being walked; set by the worker before it wakes the
// helpers (the pipe write orders it before their reads). The item texts
// are copied here because a helper may still read them after a timed-out
// worker has been cancelled, its stack gone, and before walk_crew_stop.
char g_item_text[kWalkTextCap];
const char* g_items[kMaxWalkItems];
std::size_t g_count = 0;
const NetEntry* g_table = nullptr;
std::size_t g_table_n = 0;
std::atomic<std::size_t> g_next{0};
std::atomic<std::uint32_t> g_ports[kMaxWalkItems];
int g_outstanding = 0;  // helpers woken for the current request and not yet done (worker-owned)

std::uint32_t walk_process(const char* item, int* dir_fd_slot, char* dents) {
  char path[64];
  if (!velmira::format_text(path, sizeof path, "/proc/%s/fd/", item)) {
    errno = ENAMETOOLONG;
    dv_log_perror(3, "YOL DB Agent ERROR: 2039 PID [%s]", item);
    return 0;
  }
  int dirfd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    dv_log_perror(3, "YOL DB Agent ERROR: 2039 PID [%s]", item);
    return 0;
  }
  *dir_fd_slot = dirfd;
  std::uint32_t port = fd_walk_first_port(dirfd, g_table, g_table_n, dents);
  *dir_fd_slot = -1;
  ::close(dirfd);
  return port;
}

// Takes items until none is left.
void take_share(int* dir_fd_slot, char* dents) {
  for (;;) {
    std::size_t i = g_next.fetch_add(1);
    if (i >= g_count) return;
    g_ports[i].store(walk_process(g_items[i], dir_fd_slot, dents));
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
    take_share(&h.dir_fd, h.dents);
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
  if (g_done_pipe[0] < 0 && ::pipe2(g_done_pipe, O_CLOEXEC) != 0) return;
  for (Helper& h : g_helpers) {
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
    char sink[kWalkHelpers];
    ssize_t got = ::read(g_done_pipe[0], sink, static_cast<std::size_t>(g_outstanding));
    if (got > 0) g_outstanding -= static_cast<int>(got);
  }
}

void walk_crew_run(const char* const* items, std::size_t count, const NetEntry* table, std::size_t n,
                   std::uint32_t* ports) {
  if (count > kMaxWalkItems) count = kMaxWalkItems;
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
  g_table = table;
  g_table_n = n;
  for (std::size_t i = 0; i < copied; ++i) g_ports[i].store(0);
  g_next.store(0);

  const char go = 'w';
  // One process needs no helpers.
  if (copied > 1) {
    for (Helper& h : g_helpers)
      if (h.running && ::write(h.start_pipe[1], &go, 1) == 1) ++g_outstanding;
  }
  take_share(&worker_scratch.dir_fd, g_worker_dents);
  walk_crew_settle();
  for (std::size_t i = 0; i < count; ++i) ports[i] = i < copied ? g_ports[i].load() : 0;
}

}  // namespace dorvat
