// IPv4 resolution through getaddrinfo and getnameinfo.
#include "velmira/xtier/host_lookup.h"

#include <cstring>

#include "base/bounded_text.h"
#include "base/platform.h"

namespace velmira::xtier {

// *out is written only when the result is kOk. A null or empty host is refused here, since
// getaddrinfo would not treat a null name as an error of the host.
Lookup resolve_ipv4(const char* host, Ipv4Address* out) {
  if (host == nullptr || host[0] == '\0') return Lookup::kNoName;
  platform::net_startup();
  struct addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0) {
#ifdef EAI_NODATA
    // This code and the next are not defined on every platform. Where neither is, such a host is
    // reported as kNoName.
    if (rc == EAI_NODATA) return Lookup::kNoAddress;
#endif
#ifdef EAI_ADDRFAMILY
    if (rc == EAI_ADDRFAMILY) return Lookup::kNoAddress;
#endif
    return Lookup::kNoName;
  }
  Lookup result = Lookup::kNoAddress;
  for (struct addrinfo* a = res; a != nullptr; a = a->ai_next) {
    // The length is checked before the cast, so that reading sin_addr stays inside the returned
    // address.
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    out->addr = sin->sin_addr.s_addr;
    ::inet_ntop(AF_INET, &sin->sin_addr, out->dotted, sizeof out->dotted);
    result = Lookup::kOk;
    break;
  }
  ::freeaddrinfo(res);
  return result;
}

Lookup reverse_name(std::uint32_t addr, char* name, std::size_t cap) {
  platform::net_startup();
  struct sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = addr;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes the call fail for an address without a name; otherwise it would hand back
  // the dotted address as if it were one.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return Lookup::kNoName;
  if (host[0] == '\0') return Lookup::kNoAddress;
  copy_text(name, cap, host);
  return Lookup::kOk;
}

}  // namespace velmira::xtier
