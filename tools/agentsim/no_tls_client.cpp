// The simulated agent of a build without TLS (Windows): no wallet opens,
// no handshake succeeds, so only plain-TCP agents run.
#include <cstdio>

#include "tools/agentsim/tls_client.h"

namespace agentsim {

std::shared_ptr<TlsClient> TlsClient::open(const std::string&, const std::string&, const char*) {
  std::fprintf(stderr, "agentsim: this build has no TLS\n");
  return nullptr;
}

TlsClient::~TlsClient() = default;

TlsLink::~TlsLink() = default;

bool TlsLink::connect(const TlsClient&, int, const std::string&, int) { return false; }

bool TlsLink::send_all(const void*, std::size_t, int) { return false; }

long TlsLink::recv(void*, std::size_t) { return -1; }

bool TlsLink::pending() const { return false; }

void TlsLink::close() {}

}  // namespace agentsim
