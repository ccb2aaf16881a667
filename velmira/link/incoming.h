// One accepted connection while the listener handles its first message.
#pragma once

#include <cstddef>
#include <string>

#include "velmira/link/peer_name.h"

namespace velmira {

struct Incoming {
  int fd = 0;
  void* tls = nullptr;  // the connection's TLS context; null for plain TCP
  PeerName peer;
};

enum class FirstMessage {
  kRead,     // *text holds the message
  kFailed,   // the first receive failed (errno set)
  kRefused,  // the message cannot be taken whole: the connection is refused
};

// Reads the first message of a fresh connection into *text, the whole of
// it, so that none of its bytes is left to be taken as a later answer:
// keeps receiving until the text ends with the terminator, the peer
// closes, or deadline_ms (on securechannel::monotonic_ms's clock, one
// second after the accept) has passed. A message without the terminator
// counts up to kFirstMessageMax bytes; a longer one must end with the
// terminator, and none may exceed kFirstMessageLimit: anything else is
// refused.
FirstMessage read_first_message(const Incoming& c, std::string* text, long long deadline_ms);

// CLOCK_MONOTONIC time in milliseconds, one second after the accept) has
// passed. Returns the byte count, or -1 when the first receive failed
// (errno set).
long read_first_message(const Incoming& c, char* buf, std::size_t cap, long long deadline_ms);

// Releases the connection and closes its descriptor.
void release_incoming(Incoming& c);

}  // namespace velmira
