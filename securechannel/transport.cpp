// Plain TCP side of the transport seam.
#include "securechannel/transport.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "securechannel/io_wait.h"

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

bool conn_write_all_within(int fd, void* /*tls_context*/, const void* buf, std::size_t len,
                           long long timeout_ms) {
  const char* p = static_cast<const char*>(buf);
  const long long deadline = monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  while (len > 0) {
    int r = wait_fd(fd, POLLOUT, deadline);
    if (r < 0) return false;
    if (r == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    // Never blocks: a send larger than the free room takes what fits.
    ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (monotonic_ms() >= deadline) {
        errno = ETIMEDOUT;
        return false;
      }
      continue;
    }
    p += n;
    len -= static_cast<std::size_t>(n);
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
