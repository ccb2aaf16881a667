// Peer naming with getnameinfo/getaddrinfo.
#include "velmira/link/peer_name.h"


#include <cstring>

#include "base/bounded_text.h"
#include "base/platform.h"

namespace velmira::link {

bool name_peer(int fd, PeerName* out) {
  struct sockaddr_in sa{};
  if (!platform::peer_address(fd, &sa)) return false;
  inet_ntop(AF_INET, &sa.sin_addr, out->dotted, sizeof out->dotted);
  out->port = ntohs(sa.sin_port);
  // Stored first as the fallback: the loopback branch below overwrites it only when the local host
  // name resolves.
  copy_text(out->address, out->dotted);

  if (std::strcmp(out->dotted, "127.0.0.1") != 0) {
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0, NI_NAMEREQD) == 0)
      copy_text(out->host, name);
    else
      copy_text(out->host, out->dotted);
    return true;
  }

  char local[registry::kHostNameCap];
  if (gethostname(local, sizeof local) != 0) local[0] = '\0';
  // A name cut to fit may come back without a terminator, so one is forced. After a failed call
  // the name is empty, which skips the lookup below.
  local[sizeof local - 1] = '\0';
  copy_text(out->host, local);
  struct addrinfo hints{};
  hints.ai_family = AF_INET;
  struct addrinfo* res = nullptr;
  // The AF_INET hint limits the results to IPv4, which the cast to sockaddr_in relies on; only the
  // first result is read.
  if (local[0] != '\0' && getaddrinfo(local, nullptr, &hints, &res) == 0 && res != nullptr) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    char dotted[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a->sin_addr, dotted, sizeof dotted) != nullptr) copy_text(out->address, dotted);
  }
  if (res != nullptr) freeaddrinfo(res);
  return true;
}

}  // namespace velmira::link
