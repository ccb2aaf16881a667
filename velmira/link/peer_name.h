// Naming the peer of an accepted agent connection.
#pragma once

#include "base/net_headers.h"

#include <cstdint>

#include "velmira/registry/jvm_info.h"

namespace velmira::link {

struct PeerName {
  char dotted[INET_ADDRSTRLEN] = "";  // the peer's IPv4 address
  char host[registry::kHostNameCap] = "";       // host name the agent is registered under
  char address[registry::kIpAddressCap] = "";   // address text of the record
  std::uint16_t port = 0;             // the peer's TCP port
};

// Names the peer of fd. A remote peer is named by the reverse lookup of its
// address (the dotted address when there is none); a peer at 127.0.0.1 runs
// on the console's machine and takes the local host name and its first
// IPv4 address (the dotted address when it does not resolve). Uses only
// the thread-safe resolver calls. False when fd has no IPv4 peer.
bool name_peer(int fd, PeerName* out);

}  // namespace velmira::link
