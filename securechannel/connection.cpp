// The connection type over plain TCP or a TLS session.
#include "securechannel/connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "securechannel/io_wait.h"
#include "securechannel/yolqv.h"

namespace securechannel {

namespace {

constexpr std::size_t kMaxRecord = 16384;  // one TLS record's worth of data

// A secure connection without a session moves no byte.
bool refuse_without_session(Connection& c) {
  if (c.ssl != nullptr || !c.secure) return false;
  c.last_error = EPROTO;
  errno = EPROTO;
  return true;
}

ssize_t fail(Connection& c) {
  c.last_error = errno;
  return -1;
}

}  // namespace

ssize_t conn_read(Connection& c, void* buf, std::size_t room) {
  char* dest = static_cast<char*>(buf);
  if (c.ssl != nullptr) return c.server ? YolQvSslServerRead(&c, dest, room) : YolQvSslClientRead(&c, dest, room);
  if (refuse_without_session(c)) return -1;
  ssize_t n;
  do {
    n = ::recv(c.fd, buf, room, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(c);
  if (n == 0) c.last_error = 0;
  return n;
}

ssize_t conn_write(Connection& c, const void* buf, std::size_t len) {
  if (c.ssl != nullptr) {
    std::size_t part = len < kMaxRecord ? len : kMaxRecord;
    return YolQvSslServerWrite(&c, static_cast<const char*>(buf), part, kQvWriteTimeoutMs);
  }
  if (refuse_without_session(c)) return -1;
  ssize_t n;
  do {
    n = ::send(c.fd, buf, len, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? fail(c) : n;
}

bool conn_write_all(Connection& c, const void* buf, std::size_t len, int timeout_ms) {
  if (c.ssl != nullptr)
    return YolQvSslServerWrite(&c, static_cast<const char*>(buf), len, timeout_ms) == static_cast<long>(len);
  if (refuse_without_session(c)) return false;
  long long deadline = monotonic_ms() + timeout_ms;
  const char* p = static_cast<const char*>(buf);
  while (len > 0) {
    ssize_t n = ::send(c.fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ready = wait_fd(c.fd, POLLOUT, deadline);
      if (ready > 0) continue;
      if (ready == 0) errno = ETIMEDOUT;
      fail(c);
      return false;
    }
    if (n <= 0) {
      fail(c);
      return false;
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

int conn_wait_readable(Connection& c, int timeout_ms) {
  if (c.ssl == nullptr) {
    // Without a session a secure connection is "readable": the read fails.
    if (c.secure) return 1;
    int r = wait_fd(c.fd, POLLIN, monotonic_ms() + timeout_ms);
    if (r < 0) c.last_error = errno;
    return r;
  }
  SSL* ssl = c.ssl;
  if (SSL_pending(ssl) > 0) return 1;
  long long deadline = monotonic_ms() + timeout_ms;
  // Records read ahead but not yet decrypted are looked at before the
  // socket is waited on: they may hold all that is coming.
  bool look_first = SSL_has_pending(ssl) == 1;
  for (;;) {
    if (!look_first) {
      int r = wait_fd(c.fd, POLLIN, deadline);
      if (r <= 0) {
        if (r < 0) c.last_error = errno;
        return r;
      }
    }
    look_first = false;
    // Bytes arrived; they may be a record without data or half a record.
    NonBlocking nb(c.fd);
    ERR_clear_error();
    char b;
    std::size_t n = 0;
    int p = SSL_peek_ex(ssl, &b, 1, &n);
    if (p == 1) return 1;
    if (SSL_get_error(ssl, p) != SSL_ERROR_WANT_READ) return 1;  // the end, or an error: the read reports it
    ERR_clear_error();
  }
}

void conn_release(Connection& c) { Yolqvcleanup(&c); }

void conn_close(Connection& c) {
  conn_release(c);
  if (c.fd >= 0) {
    ::shutdown(c.fd, SHUT_RDWR);
    ::close(c.fd);
  }
  c = Connection{};
}

void conn_abort(Connection& c) {
  if (c.ssl != nullptr) {
    SSL_free(c.ssl);  // without SSL_shutdown: no close_notify
  }
  if (c.fd >= 0) {
    linger lg{1, 0};  // close sends a reset
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(c.fd);
  }
  c = Connection{};
}

}  // namespace securechannel
