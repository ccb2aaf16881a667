// IPv4 host-name resolution for the cross-tier queries, with getaddrinfo
// and getnameinfo: safe to call from several Java threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::xtier {

enum class Lookup {
  kOk,
  kNoName,     // the name does not resolve (or is empty)
  kNoAddress,  // the name is known but has no IPv4 address
};

struct Ipv4Address {
  std::uint32_t addr = 0;  // network byte order
  char dotted[16] = "";
};

// First IPv4 address of host (a name or a dotted address).
Lookup resolve_ipv4(const char* host, Ipv4Address* out);

// Name of the IPv4 address addr (network byte order) by reverse lookup:
// kNoName when the lookup fails, kNoAddress when it gives an empty name.
Lookup reverse_name(std::uint32_t addr, char* name, std::size_t cap);

}  // namespace velmira::xtier
