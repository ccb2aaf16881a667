// The SIGPIPE-free socket BIO.
#include "securechannel/socket_bio.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <new>

#include "securechannel/io_wait.h"

namespace securechannel {

namespace {

// How far past its deadline the armed receive time-out may carry a
// receive before the receive waits with poll instead.
constexpr long long kDeadlineSlackMs = 100;

// State hung on each BIO: new_socket_bio allocates it, the callbacks reach it through state_of,
// and sock_destroy deletes it but leaves fd open.
struct SocketBio {
  int fd;
  bool no_wait;
  long long deadline_ms = 0;  // 0 = none
  int armed_ms = 0;
};

SocketBio* state_of(BIO* b) { return static_cast<SocketBio*>(BIO_get_data(b)); }

int fd_of(BIO* b) { return state_of(b)->fd; }

int wait_flag(BIO* b) { return state_of(b)->no_wait ? MSG_DONTWAIT : 0; }

bool retryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

int sock_write(BIO* b, const char* data, int len) {
  // A retry flag left from an earlier call would make a hard failure look like a wait, so the
  // flags are cleared before each send.
  BIO_clear_retry_flags(b);
  ssize_t n = ::send(fd_of(b), data, static_cast<std::size_t>(len), MSG_NOSIGNAL | wait_flag(b));
  if (n < 0 && retryable(errno)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

// The flags of a receive that must end by the state's deadline, or -1 when
// none may start: the deadline has passed, or no data came before it.
int deadline_flags(const SocketBio& st) {
  // The no-wait mark wins over a deadline: such a receive does not wait, so there is nothing to
  // bound.
  if (st.deadline_ms == 0 || st.no_wait) return st.no_wait ? MSG_DONTWAIT : 0;
  const long long left = st.deadline_ms - monotonic_ms();
  if (left <= 0) return -1;
  // With 5000 ms armed and 4950 left the overrun is 50, so a plain receive will do; with 1000 left
  // it is 4000, so poll waits instead. With no time-out armed a receive could block without end,
  // so that case goes to poll too.
  if (st.armed_ms > 0 && st.armed_ms - left <= kDeadlineSlackMs) return 0;
  // Even after poll reports data the receive does not wait, so a false wake-up cannot block past
  // the deadline.
  return wait_fd(st.fd, POLLIN, st.deadline_ms) > 0 ? MSG_DONTWAIT : -1;
}

int sock_read(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  const int flags = deadline_flags(*state_of(b));
  if (flags < 0) {
    // Looks to OpenSSL like a socket time-out: the read may be tried again and the session stays
    // usable.
    errno = EAGAIN;
    BIO_set_retry_read(b);
    return -1;
  }
  ssize_t n = ::recv(fd_of(b), data, static_cast<std::size_t>(len), flags);
  if (n < 0 && retryable(errno)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

int sock_puts(BIO* b, const char* text) {
  int len = 0;
  while (text[len] != '\0') ++len;
  return sock_write(b, text, len);
}

long sock_ctrl(BIO* b, int cmd, long /*num*/, void* ptr) {
  switch (cmd) {
    // Nothing is buffered here, but OpenSSL takes 0 from a flush as a failure, so this reports
    // success.
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_C_GET_FD:
      if (ptr != nullptr) *static_cast<int*>(ptr) = fd_of(b);
      return fd_of(b);
    default:
      return 0;
  }
}

int sock_create(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

int sock_destroy(BIO* b) {
  delete state_of(b);
  BIO_set_data(b, nullptr);
  return 1;
}

int method_type() {
  static const int type = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;
  return type;
}

BIO_METHOD* method() {
  // Built once, on first use, and shared by the socket BIOs of the whole process.
  static BIO_METHOD* m = [] {
    BIO_METHOD* made = BIO_meth_new(method_type(), "securechannel socket");
    if (made == nullptr) return made;
    BIO_meth_set_write(made, sock_write);
    BIO_meth_set_read(made, sock_read);
    BIO_meth_set_puts(made, sock_puts);
    BIO_meth_set_ctrl(made, sock_ctrl);
    BIO_meth_set_create(made, sock_create);
    BIO_meth_set_destroy(made, sock_destroy);
    return made;
  }();
  return m;
}

}  // namespace

BIO* new_socket_bio(int fd) {
  BIO_METHOD* m = method();
  if (m == nullptr) return nullptr;
  auto* state = new (std::nothrow) SocketBio{fd, false};
  if (state == nullptr) return nullptr;
  BIO* b = BIO_new(m);
  if (b == nullptr) {
    delete state;
    return nullptr;
  }
  BIO_set_data(b, state);
  return b;
}

bool set_socket_bio_no_wait(BIO* b, bool on) {
  // The type test comes before state_of, because another kind of BIO keeps different data behind
  // the same pointer.
  if (b == nullptr || BIO_method_type(b) != method_type() || state_of(b) == nullptr) return false;
  const bool was = state_of(b)->no_wait;
  state_of(b)->no_wait = on;
  return was;
}

bool set_socket_bio_deadline(BIO* b, long long deadline_ms, int armed_ms) {
  if (b == nullptr || BIO_method_type(b) != method_type() || state_of(b) == nullptr) return false;
  state_of(b)->deadline_ms = deadline_ms;
  state_of(b)->armed_ms = armed_ms;
  return true;
}

// bio_ is declared before was_, so it is already set when the initialiser of was_ uses it.
NoWait::NoWait(ssl_st* ssl) : bio_(SSL_get_rbio(ssl)), was_(set_socket_bio_no_wait(bio_, true)) {}

// Putting the old mark back, rather than clearing it, lets NoWait scopes nest.
NoWait::~NoWait() { set_socket_bio_no_wait(bio_, was_); }

}  // namespace securechannel
