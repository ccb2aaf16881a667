// Plain TCP side of the transport seam.
#include "securechannel/transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <climits>

namespace securechannel {

ssize_t conn_read(int fd, void* /*tls_context*/, void* buf, std::size_t len) {
  ssize_t n;
  do {
    n = ::recv(fd, buf, len, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t conn_write(int fd, void* /*tls_context*/, const void* buf, std::size_t len) {
  ssize_t n;
  do {
    n = ::send(fd, buf, len, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool conn_write_all(int fd, void* tls_context, const void* buf, std::size_t len) {
  const char* p = static_cast<const char*>(buf);
  while (len > 0) {
    ssize_t n = conn_write(fd, tls_context, p, len);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

long long monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

bool conn_write_all_within(int fd, void* /*tls_context*/, const void* buf, std::size_t len,
                           long long timeout_ms) {
  const char* p = static_cast<const char*>(buf);
  const long long deadline = monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  while (len > 0) {
    // Sent at once while the connection has room (a request mostly fits):
    // the wait is only for a connection that is full. Never blocks: a send
    // larger than the free room takes what fits.
    ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      p += n;
      len -= static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    long long left = deadline - monotonic_ms();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (left > INT_MAX) left = INT_MAX;
    struct pollfd w = {fd, POLLOUT, 0};
    int r = ::poll(&w, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return false;
  }
  return true;
}

bool transport_setup(const char* /*wallet_location*/, const char* /*wallet_password*/, int /*role*/) {
  return true;
}

void* conn_accept_context(int /*fd*/) { return nullptr; }

void conn_release(void** tls_context) {
  if (tls_context != nullptr) *tls_context = nullptr;
}

}  // namespace securechannel
