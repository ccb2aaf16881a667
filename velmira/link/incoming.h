// One accepted connection while the listener handles its first message.
#pragma once

#include <cstddef>

#include "velmira/link/peer_name.h"

namespace velmira {

struct Incoming {
  int fd = 0;
  void* tls = nullptr;  // the connection's TLS context; null for plain TCP
  PeerName peer;
};

// Reads the first message of a fresh connection into buf (cap bytes, at
// most cap - 1 are read): keeps receiving until the text ends with the
// terminator, the buffer is full, the peer closes, or deadline_ms (a
// CLOCK_MONOTONIC time in milliseconds, one second after the accept) has
// passed. Returns the byte count, or -1 when the first receive failed
// (errno set).
long read_first_message(const Incoming& c, char* buf, std::size_t cap, long long deadline_ms);

// CLOCK_MONOTONIC now in milliseconds.
long long monotonic_ms();

// Releases the connection and closes its descriptor.
void release_incoming(Incoming& c);

}  // namespace velmira
