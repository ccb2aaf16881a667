// Turning a fault of a request into an error answer.
#include "dorvat/fault_handler.h"

#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dorvat/cancel_window.h"
#include "dorvat/link.h"
#include "dorvat/process_data.h"
#include "dorvat/worker.h"
#include "securechannel/transport.h"
#include "velmira/common/bounded_text.h"
#include "velmira/common/request_builder.h"

namespace dorvat {

sigjmp_buf sig_jump;
std::atomic<pthread_t> fault_thread{};

namespace {

struct sigaction g_fault_segv;
struct sigaction g_fault_bus;
struct sigaction g_saved_segv;
struct sigaction g_saved_bus;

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

// The handler's own text: built in a fixed buffer and written with
// write(2), since the logger's formatting (vsnprintf, strerror_r) is not
// async-signal-safe. Text beyond the buffer is cut.
class SignalText {
 public:
  void add(const char* s) {
    while (s != nullptr && *s != '\0') add_char(*s++);
  }
  void add_char(char c) {
    if (len_ + 1 < sizeof buf_) buf_[len_++] = c;
    buf_[len_] = '\0';
  }
  // Eight lower-case hex digits, as "%08x".
  void add_hex8(unsigned v) {
    for (int shift = 28; shift >= 0; shift -= 4) add_char("0123456789abcdef"[(v >> shift) & 0xFu]);
  }
  void add_decimal(int v) {
    char digits[12];
    int n = 0;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) add_char('-');
    while (n > 0) add_char(digits[--n]);
  }
  const char* text() const { return buf_; }
  std::size_t size() const { return len_; }

 private:
  char buf_[256] = {};
  std::size_t len_ = 0;
};

void write_stderr(const char* text, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

// jatsend without its log line: terminates pagebuf and sends it; on a send
// error writes "Yol Agent: Err sending resp <page> to console\n".
void send_answer_quietly() {
  const std::size_t len = velmira::append_terminator(pagebuf, kPageBufSize);
  if (securechannel::conn_write_all(consfd.load(), tls_context.load(), pagebuf, len)) return;
  static constexpr char kHead[] = "Yol Agent: Err sending resp ";
  static constexpr char kTail[] = " to console\n";
  write_stderr(kHead, sizeof kHead - 1);
  write_stderr(pagebuf, strnlen(pagebuf, kPageBufSize));
  write_stderr(kTail, sizeof kTail - 1);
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
  const unsigned fault_code = static_cast<unsigned>(fault_pc(context) - reinterpret_cast<std::uintptr_t>(&marker_address));
  const int sig_code = sig == SIGSEGV ? 1 : sig == SIGBUS ? 2 : 3;

  // The answer goes out before the token: once the main thread has the
  // token it may write on the link itself.
  if (request_pending.load() != 0) {
    SignalText text;
    text.add("Unable to complete Request Error Code 0x");
    text.add_hex8(fault_code);
    text.add(", ");
    text.add_decimal(sig_code);
    text.add(", Try Again");
    text.add_char(kYolEot);
    SignalText diagnostic;
    diagnostic.add("YOL Agent: Completion Diagnostic Code 0x");
    diagnostic.add_hex8(fault_code);
    diagnostic.add(", ");
    diagnostic.add_decimal(sig_code);
    diagnostic.add("\n");
    write_stderr(diagnostic.text(), diagnostic.size());
    std::size_t len = strnlen(pagebuf, kPageBufSize);
    if (len + kTerminatorLen + 1 < kPageBufSize)
      velmira::copy_text(pagebuf + len, kPageBufSize - len - kTerminatorLen, text.text());
    send_answer_quietly();
    request_pending.store(0);
  }
  if (::write(pipe_fd_CH[1], kChildToParent, kTokenLen) != static_cast<ssize_t>(kTokenLen)) {
    SignalText failure;
    failure.add("Yol Agent Error IPC 2 :: ");
    failure.add(strerrordesc_np(errno));
    failure.add("\n");
    write_stderr(failure.text(), failure.size());
  }
  siglongjmp(sig_jump, 1);
}

}  // namespace dorvat
