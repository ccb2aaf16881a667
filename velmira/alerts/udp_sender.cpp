// UDP datagram to a station.
#include "velmira/alerts/udp_sender.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmira::alerts {

bool resolve_ipv4(const char* host, std::uint16_t port, sockaddr_in* out) {
  if (host == nullptr || host[0] == '\0' || out == nullptr) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type, so that an address is not listed once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(out, ai->ai_addr, sizeof(sockaddr_in));
      // No service was given to getaddrinfo, so the port is set here, in network order: 162
      // becomes the bytes 00 A2. On failure out is left untouched.
      out->sin_port = htons(port);
      ok = true;
      break;
    }
  }
  freeaddrinfo(found);
  return ok;
}

UdpSocket::UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) {
    // close may change errno, which a caller may still want to read after a failed send_to.
    int saved = errno;
    ::close(fd_);
    errno = saved;
  }
}

ssize_t UdpSocket::send_to(const std::uint8_t* data, std::size_t len, const sockaddr_in& to) {
  ssize_t n;
  // Only an interrupted call is repeated; a datagram goes out whole, so there is no remainder to
  // send.
  do {
    n = ::sendto(fd_, data, len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace velmira::alerts
