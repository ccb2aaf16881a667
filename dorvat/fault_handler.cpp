// Turning a fault of a request into an error answer.
#include "dorvat/fault_handler.h"

#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "dorvat/cancel_window.h"
#include "dorvat/link.h"
#include "dorvat/log.h"
#include "dorvat/process_data.h"
#include "dorvat/worker.h"
#include "base/bounded_text.h"

namespace dorvat {

sigjmp_buf sig_jump;
std::atomic<pthread_t> fault_thread{};

namespace {

struct sigaction g_fault_segv;
struct sigaction g_fault_bus;
struct sigaction g_saved_segv;
struct sigaction g_saved_bus;

// Left by sig_handler for finish_fault, both on the worker thread.
volatile sig_atomic_t g_fault_to_finish = 0;
unsigned g_fault_code = 0;
int g_sig_code = 0;

bool handler_in_force(int sig) {
  struct sigaction cur {};
  if (sigaction(sig, nullptr, &cur) != 0) return false;
  return (cur.sa_flags & SA_SIGINFO) != 0 && cur.sa_sigaction == sig_handler;
}

std::uintptr_t fault_pc(void* context) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

}  // namespace

extern "C" void marker_address() {}

void prepare_fault_actions() {
  std::memset(&g_fault_segv, 0, sizeof g_fault_segv);
  g_fault_segv.sa_sigaction = sig_handler;
  g_fault_segv.sa_flags = SA_RESTART | SA_SIGINFO;
  sigfillset(&g_fault_segv.sa_mask);
  g_fault_bus = g_fault_segv;
}

void set_yol_handler() {
  struct sigaction cur {};
  if (sigaction(SIGSEGV, nullptr, &cur) == 0 && !handler_in_force(SIGSEGV)) {
    g_fault_segv.sa_flags = (g_fault_segv.sa_flags & ~SA_ONSTACK) | (cur.sa_flags & SA_ONSTACK);
    sigaction(SIGSEGV, &g_fault_segv, &g_saved_segv);
  }
  if (!handler_in_force(SIGBUS)) sigaction(SIGBUS, &g_fault_bus, &g_saved_bus);
}

void reset_yol_handler() {
  if (handler_in_force(SIGSEGV)) sigaction(SIGSEGV, &g_saved_segv, nullptr);
  if (handler_in_force(SIGBUS)) sigaction(SIGBUS, &g_saved_bus, nullptr);
}

void sig_handler(int sig, siginfo_t* /*info*/, void* context) {
  reset_yol_handler();
  if (!pthread_equal(pthread_self(), fault_thread.load())) {
    // Not the worker's fault: returning re-runs the faulting instruction
    // under the action that was in force before.
    return;
  }
  g_fault_code = static_cast<unsigned>(fault_pc(context) - reinterpret_cast<std::uintptr_t>(&marker_address));
  g_sig_code = sig == SIGSEGV ? 1 : sig == SIGBUS ? 2 : 3;
  // The answer and the token go out after the jump (finish_fault): a TLS
  // write allocates, which a signal handler must not do.
  g_fault_to_finish = 1;
  siglongjmp(sig_jump, 1);
}

void finish_fault() {
  if (g_fault_to_finish == 0) return;
  g_fault_to_finish = 0;
  // The answer goes out before the token: once the main thread has the
  // token it may write on the link itself.
  if (request_pending.load() != 0) {
    char text[128];
    velmira::format_text(text, sizeof text, "Unable to complete Request Error Code 0x%08x, %d, Try Again%c",
                         g_fault_code, g_sig_code, kYolEot);
    dv_msg("YOL Agent: Completion Diagnostic Code 0x%08x, %d\n", g_fault_code, g_sig_code);
    std::size_t len = strnlen(pagebuf, kPageBufSize);
    if (len + kTerminatorLen + 1 < kPageBufSize) velmira::copy_text(pagebuf + len, kPageBufSize - len - kTerminatorLen, text);
    jatsend(pagebuf, kPageBufSize);
    request_pending.store(0);
  }
  if (::write(pipe_fd_CH[1], kChildToParent, kTokenLen) != static_cast<ssize_t>(kTokenLen))
    dv_perror("Yol Agent Error IPC 2 :");
}

}  // namespace dorvat
