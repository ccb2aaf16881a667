// The SIGPIPE-free socket BIO.
#include "securechannel/socket_bio.h"

#include <sys/socket.h>

#include <cerrno>

namespace securechannel {

namespace {

int fd_of(BIO* b) { return static_cast<int>(reinterpret_cast<long>(BIO_get_data(b))); }

bool retryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

int sock_write(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  ssize_t n = ::send(fd_of(b), data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && retryable(errno)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int sock_read(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  ssize_t n = ::recv(fd_of(b), data, static_cast<std::size_t>(len), 0);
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

BIO_METHOD* method() {
  static BIO_METHOD* m = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                    "securechannel socket");
    if (made == nullptr) return made;
    BIO_meth_set_write(made, sock_write);
    BIO_meth_set_read(made, sock_read);
    BIO_meth_set_puts(made, sock_puts);
    BIO_meth_set_ctrl(made, sock_ctrl);
    BIO_meth_set_create(made, sock_create);
    return made;
  }();
  return m;
}

}  // namespace

BIO* new_socket_bio(int fd) {
  BIO_METHOD* m = method();
  if (m == nullptr) return nullptr;
  BIO* b = BIO_new(m);
  if (b == nullptr) return nullptr;
  BIO_set_data(b, reinterpret_cast<void*>(static_cast<long>(fd)));
  return b;
}

}  // namespace securechannel
