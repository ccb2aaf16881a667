// The worker thread and its hand-over with the main thread.
#include "dorvat/worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dorvat/cancel_cleanup.h"
#include "dorvat/cancel_join.h"
#include "dorvat/cancel_window.h"
#include "dorvat/fault_handler.h"
#include "dorvat/link.h"
#include "dorvat/log.h"
#include "dorvat/process_data.h"
#include "dorvat/receive.h"
#include "dorvat/worker_scratch.h"
#include "dorvat/xtier/walk_crew.h"
#include "base/bounded_text.h"
#include "base/int_text.h"

namespace dorvat {

// Passes requests from the main thread to a worker and recovers when one faults or overruns.
// hand_over_request sets request_pending, writes a token to the worker's pipe and waits on the
// other pipe, while yol_child_thread reads the token, runs process_data on buf and writes a token
// back. On a time-out the main thread cancels and joins the worker, empties both pipes, answers if
// the request is still pending and starts a replacement. yol_create_pipes must succeed before any
// of this.
const char kParentToChild[] = "From Parent to Child";
const char kChildToParent[] = "From Child to Parent";
// sizeof counts the NUL, so 20 characters give 21. Equal lengths let read_token serve both pipes.
static_assert(sizeof kParentToChild == kTokenLen + 1 && sizeof kChildToParent == kTokenLen + 1);

int pipe_fd_PP[2] = {-1, -1};
int pipe_fd_CH[2] = {-1, -1};
std::atomic<int> request_pending{0};
std::atomic<int> ch_pid{0};
int request_timeout = 300;

namespace {

constexpr int kBadTokenLimit = 50;
// How long the main thread waits for a cancelled worker to end. Its
// cancellable stretches end at once; outside them it only computes or
// sends within kLinkWriteTimeoutMs.
constexpr int kJoinLimitSeconds = 30;
// A worker caught in the middle of a send must be able to finish it before the join gives up.
static_assert(kLinkWriteTimeoutMs < kJoinLimitSeconds * 1000);

pthread_t g_worker{};
// g_worker is meaningful only while this is true.
bool g_worker_exists = false;
int g_bad_tokens = 0;  // the worker's, never reset
char pipe_str[kTokenLen];

// Reads one token from fd; the count read.
ssize_t read_token(int fd, char* dst) {
  ssize_t n;
  do {
    n = ::read(fd, dst, kTokenLen);
  } while (n < 0 && errno == EINTR);
  return n;
}

void write_child_token() {
  // A failed write is only reported; the main thread then gets no token and runs into its
  // time-out.
  if (::write(pipe_fd_CH[1], kChildToParent, kTokenLen) != static_cast<ssize_t>(kTokenLen))
    dv_perror("Yol Agent Error : IPC CH :");
}

// Drops tokens left in a pipe by a worker that was cancelled.
void drain_pipe(int fd) {
  char sink[kTokenLen * 4];
  while (::read(fd, sink, sizeof sink) > 0) {
  }
}

// Appends "Unable to complete Request, Try Again" and 0x1F to pagebuf and
// sends it.
void answer_unable() {
  std::size_t len = strnlen(pagebuf, kPageBufSize);
  // Any partial answer in pagebuf is kept and the message goes after it. If too little room is
  // left beside the terminator, the partial answer is sent alone.
  if (len + kTerminatorLen + 1 < kPageBufSize)
    velmira::format_text(pagebuf + len, kPageBufSize - len - kTerminatorLen, "Unable to complete Request, Try Again%c",
                         kYolEot);
  jatsend(pagebuf, kPageBufSize);
}


}  // namespace

bool yol_create_pipes() {
  if (::pipe2(pipe_fd_PP, O_CLOEXEC) != 0 || ::pipe2(pipe_fd_CH, O_CLOEXEC) != 0) {
    dv_perror("YOL Agent: INTERNAL ERROR Unable to create internal communication pipe\n");
    return false;
  }
  // Read ends never block: both sides poll first, and draining must stop
  // when a pipe is empty.
  ::fcntl(pipe_fd_PP[0], F_SETFL, O_NONBLOCK);
  ::fcntl(pipe_fd_CH[0], F_SETFL, O_NONBLOCK);
  return true;
}

bool worker_exists() { return g_worker_exists; }

void yol_create_child_thread(pthread_t* handle) {
  // ch_pid is set by the worker itself once it runs, so g_worker_exists covers the gap between
  // creation and that moment.
  if (g_worker_exists || ch_pid.load() != 0) return;
  pthread_t t;
  if (pthread_create(&t, nullptr, yol_child_thread, nullptr) != 0) {
    dv_msg("YOL AGENT Internal Error : 2000 \n");
    return;
  }
  g_worker = t;
  g_worker_exists = true;
  if (handle != nullptr) *handle = t;
}

int yol_signal_child_to_process() {
  return ::write(pipe_fd_PP[1], kParentToChild, kTokenLen) == static_cast<ssize_t>(kTokenLen) ? 1 : 0;
}

int yol_wait_for_child_reponse(int seconds) {
  // Any result other than 1 counts as a time-out, which makes hand_over_request cancel the worker.
  if (yol_can_read(pipe_fd_CH[0], seconds) != 1) return 0;
  char token[kTokenLen];
  ssize_t n = read_token(pipe_fd_CH[0], token);
  if (n != static_cast<ssize_t>(kTokenLen)) {
    dv_perror("Yol Agent Error : IPC CH - 2 :");
    dv_log(7, "YOL Agent: Child Read returned = %d", static_cast<int>(n));
    dv_log_perror(7, " Read-Child:");
  }
  if (n == static_cast<ssize_t>(kTokenLen) && std::memcmp(token, kChildToParent, kTokenLen) == 0) return 1;
  dv_log(2, "Pipe not invoked by Child");
  dv_perror(" Yol Agent Error 2001:");
  return -1;
}

void yol_terminate_child_thread() {
  if (g_worker_exists) {
    if (!cancel_and_join(g_worker, kJoinLimitSeconds)) {
      dv_msg("YOL Agent: worker did not end after cancel\n");
    } else {
      // Only after a successful join: a worker that has not ended could still be using its
      // scratch.
      release_worker_scratch();
    }
    walk_crew_stop();
    g_worker_exists = false;
    // Must return to 0, or yol_create_child_thread would refuse to start the replacement.
    ch_pid.store(0);
    reset_yol_handler();
    // A token left over from the old worker would otherwise be taken as the reply to the next
    // request.
    drain_pipe(pipe_fd_PP[0]);
    drain_pipe(pipe_fd_CH[0]);
  }
  // Tested after the cancel and join, so a worker that finished its answer in the meantime does
  // not cause a second one. It also runs when no worker exists.
  if (request_pending.load() != 0) {
    velmira::format_text(buf, sizeof buf - kTerminatorLen, "Request TIMED OUT%c", kYolEot);
    jatsend(buf, sizeof buf);
    request_pending.store(0);
  }
}

void hand_over_request() {
  request_pending.store(1);
  if (yol_signal_child_to_process() != 1) return;
  int r = yol_wait_for_child_reponse(request_timeout == 0 ? 5000 : request_timeout);
  // A wrong token (-1) returns here too; only a time-out (0) replaces the worker.
  if (r != 0) return;
  dv_log(4, "YOL Agent: Request TIMED OUT\n");
  yol_terminate_child_thread();
  std::memset(buf, 0, sizeof buf);
  pthread_t t{};
  yol_create_child_thread(&t);
  dv_log(4, "YOL Agent: New thread %d created after TIMEOUT\n", static_cast<int>(t));
}

void* yol_child_thread(void*) {
  ch_pid.store(::getpid());
  dv_log(4, "Yol Agent: Created new YolAgent Child Thread with PID %d\n", ch_pid.load());
  fault_thread.store(pthread_self());
  note_stack_low();
  pthread_cleanup_push(clear_stack_marks, nullptr);
  cw_thread_init();
  walk_crew_start();

  // A fault, or a run of bad tokens, comes back here.
  sigsetjmp(sig_jump, 1);
  // Runs on the first start as well as after each jump back. A jump can leave a cancellable
  // stretch halfway, so cancellation goes off before the clean-up below touches shared state.
  cw_disable();
  finish_fault();
  release_worker_scratch();
  walk_crew_settle();

  for (;;) {
    if (cw_wait_readable(pipe_fd_PP[0]) != 1) continue;
    ssize_t n = read_token(pipe_fd_PP[0], pipe_str);
    // The pipe was reported readable but held nothing; this is not counted as a bad token.
    if (n < 0 && errno == EAGAIN) continue;
    if (n != static_cast<ssize_t>(kTokenLen)) {
      dv_perror("Yol Agent Error : IPC CH :");
      dv_log(7, "YOL Agent: Child Read returned = %d", static_cast<int>(n));
      dv_log_perror(7, " Read-Child:");
    }
    if (n != static_cast<ssize_t>(kTokenLen) || std::memcmp(pipe_str, kParentToChild, kTokenLen) != 0) {
      dv_log(2, "Yol Agent: Pipe not invoked by Parent");
      // The 51st bad token is the first to pass the limit. As the count is never reset, every
      // later one restarts the worker too.
      if (++g_bad_tokens > kBadTokenLimit) {
        if (request_pending.load() != 0) {
          answer_unable();
          request_pending.store(0);
          // The main thread may be waiting for this token, so it has to go out before the jump.
          write_child_token();
        }
        siglongjmp(sig_jump, 1);
      }
      if (request_pending.load() != 0) {
        answer_unable();
        write_child_token();
      }
      continue;
    }
    request_flags = velmira::int_from_text(buf);
    // answer_unable appends to pagebuf, so text from the previous answer must not remain.
    pagebuf[0] = '\0';
    set_yol_handler();
    process_data();
    reset_yol_handler();
    // Comes last because the token gives buf and the link back to the main thread, which may
    // refill buf at once.
    write_child_token();
  }
  // Never reached, as the loop has no exit, but the push macro above needs its matching pop in the
  // same block.
  pthread_cleanup_pop(0);
  return nullptr;
}

}  // namespace dorvat
