// Client host and primary address of the database host.
#include "dorvat/xtier/host_addr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/bounded_text.h"

namespace dorvat {

namespace {
// Keeps the host's own address as text in one static buffer, which the refresh and the direct
// setter overwrite and the getter hands out without a copy; a failed refresh leaves it empty
// rather than stale.
char g_primary[INET_ADDRSTRLEN] = "";
}

bool HostNametoClAddr(const char* text, in_addr* addr) { return ::inet_pton(AF_INET, text, addr) == 1; }

void refresh_host_primary_address() {
  char name[256] = "";
  // A truncated name may come back unterminated; the zeroed last byte, kept out of the call, ends
  // it.
  if (::gethostname(name, sizeof name - 1) != 0) {
    g_primary[0] = '\0';
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr) {
    g_primary[0] = '\0';
    return;
  }
  const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  if (::inet_ntop(AF_INET, &sin->sin_addr, g_primary, sizeof g_primary) == nullptr) g_primary[0] = '\0';
  ::freeaddrinfo(res);
}

void set_host_primary_address(const char* dotted) { velmira::copy_text(g_primary, dotted); }

const char* host_primary_address() { return g_primary; }

}  // namespace dorvat
