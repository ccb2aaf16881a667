// name4ip: a host's official name by forward and reverse lookup.
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "velmira/xtier/host_lookup.h"
#include "velmira/xtier/xtier_queries.h"

namespace velmira::xtier {

// Resolves host to its address and asks for the name of that address, so an alias can come back as
// a different name. When either step fails the caller gets host back unchanged, and null gives an
// empty string.
std::string name4ip(const char* host) {
  if (host == nullptr) return "";
  char shown[256];
  clean_for_log(shown, sizeof shown, host);
  Ipv4Address a;
  Lookup r = resolve_ipv4(host, &a);
  // The message texts speak of gethostbyname and gethostbyaddr, but the lookups behind them are
  // getaddrinfo and getnameinfo.
  if (r == Lookup::kNoName) {
    cons_msg("YOL Console.name4ip:gethostbyname(1) failed for Host %s\n", shown);
    return host;
  }
  if (r == Lookup::kNoAddress) {
    cons_msg("YOL Console.name4ip:gethostbyname(3) failed for %s\n", shown);
    return host;
  }
  char name[1025];
  r = reverse_name(a.addr, name, sizeof name);
  if (r == Lookup::kNoName) {
    cons_msg("YOL Console.name4ip: gethostbyaddr(1) failed for %s\n", shown);
    return host;
  }
  if (r == Lookup::kNoAddress) {
    cons_msg("YOL Console.name4ip: gethostbyaddr(2) failed for %s\n", shown);
    return host;
  }
  return name;
}

}  // namespace velmira::xtier
