// Plain TCP side of the transport seam.
#include "securechannel/transport.h"

#include <sys/socket.h>

#include <cerrno>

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

bool transport_setup(const char* /*wallet_location*/, const char* /*wallet_password*/, int /*role*/) {
  return true;
}

void* conn_accept_context(int /*fd*/) { return nullptr; }

void conn_release(void** tls_context) {
  if (tls_context != nullptr) *tls_context = nullptr;
}

}  // namespace securechannel
