// UDP datagram to a station.
#include "velmira/trap/udp_sender.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/platform.h"

namespace velmira::trap {

bool parse_dotted_quad(const char* text, std::uint32_t* addr) {
  if (text == nullptr) return false;
  std::uint32_t host_order = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // a leading zero reads as octal
    unsigned value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (++digits > 3) return false;
      value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (value > 255) return false;
    host_order = host_order << 8 | value;
  }
  if (*p != '\0') return false;
  *addr = htonl(host_order);
  return true;
}

bool resolve_ipv4(const char* host, std::uint16_t port, sockaddr_in* out) {
  if (host == nullptr || host[0] == '\0' || out == nullptr) return false;
  platform::net_startup();
  std::uint32_t numeric = 0;
  if (parse_dotted_quad(host, &numeric)) {
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_addr.s_addr = numeric;
    out->sin_port = htons(port);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(out, ai->ai_addr, sizeof(sockaddr_in));
      out->sin_port = htons(port);
      ok = true;
      break;
    }
  }
  freeaddrinfo(found);
  return ok;
}

namespace {

// Descriptor of the shared socket, -1 until it is open. Set once, by the
// first thread whose compare-exchange wins; never closed.
std::atomic<int> shared_fd{-1};

}  // namespace

int shared_udp_socket() {
  int fd = shared_fd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  int mine = platform::open_socket(false);
  if (mine < 0) return -1;
  if (shared_fd.compare_exchange_strong(fd, mine, std::memory_order_acq_rel)) return mine;
  // Another thread opened it first: use that one.
  int saved = errno;
  platform::sock_close(mine);
  errno = saved;
  return fd;
}

// The socket is never connected, so an ICMP error caused by one datagram
// is not kept on it for the next caller's send.
ssize_t send_datagram(int fd, const std::uint8_t* data, std::size_t len, const sockaddr_in& to) {
  ssize_t n;
  do {
    n = platform::sock_sendto(fd, data, len, to);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace velmira::trap
