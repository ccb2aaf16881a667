// One UDP datagram to a station: host resolution and the process's one
// UDP socket for it. Any thread may call; datagrams sent on one socket
// from several threads do not mix, so all calls share it.
#pragma once

#include "base/net_headers.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace velmira::trap {

// Resolves host (a name or a dotted address) to its first IPv4 address
// and fills out with it and port. A plain dotted-decimal address is taken
// as it is; anything else goes through getaddrinfo. False when the host
// does not resolve (null and empty hosts never do).
bool resolve_ipv4(const char* host, std::uint16_t port, sockaddr_in* out);

// Whether text is a plain dotted-decimal IPv4 address: four numbers of 0
// to 255, without leading zeros, signs or blanks, joined by dots. Such a
// text names the same address for getaddrinfo; other numeric forms
// (127.1, octal 010, hex 0x7f) are left to it. *addr gets the address in
// network byte order.
bool parse_dotted_quad(const char* text, std::uint32_t* addr);

// The process's UDP socket for datagrams to stations, opened on first use
// and kept open for the life of the process. Returns its descriptor, or -1
// with errno set when it cannot be opened; the next call tries again.
int shared_udp_socket();

// Sends one datagram on fd; returns the octets sent or -1 with errno set.
ssize_t send_datagram(int fd, const std::uint8_t* data, std::size_t len, const sockaddr_in& to);

}  // namespace velmira::trap
