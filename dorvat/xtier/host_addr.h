// Addresses of a cross-tier request: the client host text, and the
// database host's own primary address.
//
// host_primary_address is set by the main thread between requests
// (session set-up and each connect) and read by the worker during one;
// the hand-over through the pipes orders the two.
#pragma once

#include <netinet/in.h>

#include <cstddef>

namespace dorvat {

constexpr std::size_t kClientHostMax = 47;

// Converts a dotted IPv4 address text ("10.0.0.1") to an address. False
// when the text is not one.
bool HostNametoClAddr(const char* text, in_addr* addr);

// Resolves the local host name and keeps its first IPv4 address in
// dotted form; empty when the name does not resolve. Name resolution may
// block and allocate, so it never runs inside a request.
void refresh_host_primary_address();

// Sets the primary address text directly (empty: none).
void set_host_primary_address(const char* dotted);

// The primary address text kept by the calls above; empty when none.
const char* host_primary_address();

}  // namespace dorvat
