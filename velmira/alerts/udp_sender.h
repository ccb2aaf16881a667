// One UDP datagram to a station: host resolution and an owned socket.
// Any thread may call; each call uses its own socket.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace velmira::alerts {

// Resolves host (a name or a dotted address) to its first IPv4 address
// with getaddrinfo and fills out with it and port. False when the host
// does not resolve (null and empty hosts never do).
bool resolve_ipv4(const char* host, std::uint16_t port, sockaddr_in* out);

// A UDP socket, closed by the destructor.
class UdpSocket {
 public:
  UdpSocket();  // check ok(); errno tells why it failed
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Sends one datagram; returns the octets sent or -1 with errno set.
  ssize_t send_to(const std::uint8_t* data, std::size_t len, const sockaddr_in& to);

 private:
  int fd_;
};

}  // namespace velmira::alerts
