// The connection type over plain TCP or a TLS session.
#include "securechannel/connection.h"

#include <cerrno>
#include <optional>

#include "securechannel/io_wait.h"
#include "securechannel/yolqv.h"
#include "base/platform.h"

namespace securechannel {

namespace platform = velmira::platform;

namespace {

// Sends each read, write and wait down one of two paths: a connection with a session goes to the
// TLS functions, one without goes to plain socket calls. The session is tested first and the
// secure mark next, so a connection that requires TLS but has no session never reaches a socket
// send or receive. Plain failures pass their errno on to last_error. Both closing calls end by
// emptying the Connection, so its old descriptor number is not used again through it.
constexpr std::size_t kMaxRecord = 16384;  // one TLS record's worth of data

// A secure connection without a session moves no byte.
bool refuse_without_session(Connection& c) {
  if (c.ssl != nullptr || !c.secure) return false;
  c.last_error = EPROTO;
  errno = EPROTO;
  return true;
}

// Must run straight after the failed call, before anything else can change errno.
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
    n = platform::sock_recv(c.fd, buf, room);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(c);
  if (n == 0) c.last_error = 0;
  return n;
}

void conn_set_read_deadline(Connection& c, long long deadline_ms, int armed_ms) {
  if (c.ssl != nullptr) qv_set_read_deadline(&c, deadline_ms, armed_ms);
}

ssize_t conn_write(Connection& c, const void* buf, std::size_t len) {
  if (c.ssl != nullptr) {
    // A write of 20000 bytes passes on 16384 here; the caller goes on from the returned count.
    std::size_t part = len < kMaxRecord ? len : kMaxRecord;
    return YolQvSslServerWrite(&c, static_cast<const char*>(buf), part, kQvWriteTimeoutMs);
  }
  if (refuse_without_session(c)) return -1;
  ssize_t n;
  do {
    n = platform::sock_send(c.fd, buf, len, platform::kSendNoSignal);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? fail(c) : n;
}

bool conn_write_all(Connection& c, const void* buf, std::size_t len, int timeout_ms) {
  if (c.ssl != nullptr)
    return YolQvSslServerWrite(&c, static_cast<const char*>(buf), len, timeout_ms) == static_cast<long>(len);
  if (refuse_without_session(c)) return false;
  // One deadline covers the whole buffer, so partial sends do not restart the time.
  long long deadline = monotonic_ms() + timeout_ms;
  const char* p = static_cast<const char*>(buf);
  // Without a per-call flag (Windows) the socket is non-blocking meanwhile.
  std::optional<NonBlocking> nb;
  if (platform::kSendDontWait == 0) nb.emplace(c.fd);
  while (len > 0) {
    ssize_t n = platform::sock_send(c.fd, p, len, platform::kSendNoSignal | platform::kSendDontWait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ready = wait_fd(c.fd, POLLOUT, deadline);
      if (ready > 0) continue;
      // wait_fd does not set errno at its deadline, so it is set here before fail copies it.
      if (ready == 0) errno = ETIMEDOUT;
      fail(c);
      return false;
    }
    // A send of zero counts as failure too, since a loop without progress would not end.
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
  return qv_wait_readable(&c, monotonic_ms() + timeout_ms);
}

void conn_release(Connection& c) { Yolqvcleanup(&c); }

void conn_close(Connection& c) {
  // The session ends first because its close_notify still needs the open descriptor.
  conn_release(c);
  if (c.fd >= 0) {
    platform::sock_shutdown(c.fd);
    platform::sock_close(c.fd);
  }
  c = Connection{};
}

void conn_abort(Connection& c) {
  if (c.ssl != nullptr) qv_abort(&c);
  if (c.fd >= 0) {
    platform::set_abortive_close(c.fd);  // close sends a reset
    platform::sock_close(c.fd);
  }
  c = Connection{};
}

}  // namespace securechannel
