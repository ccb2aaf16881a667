// One accepted connection while the console takes its first message.
#pragma once

#include <cstddef>
#include <string>

#include "securechannel/connection.h"
#include "velmira/link/peer_name.h"

namespace velmira::link {

struct Incoming {
  securechannel::Connection conn;  // the descriptor and its TLS session (null for plain TCP)
  PeerName peer;
};

enum class FirstMessage {
  kPartial,  // more bytes may follow
  kRead,     // the text is complete
  kFailed,   // the first receive failed (errno set)
  kRefused,  // the message cannot be taken whole: the connection is refused
};

// The first message of a fresh connection is taken whole, so that none of
// its bytes is left to be taken as a later answer: it is complete when the
// text ends with the terminator; when the peer closes or its time runs out
// first, a text without the terminator counts up to kFirstMessageMax
// bytes. A longer one must end with the terminator, and none may exceed
// kFirstMessageLimit: anything else is refused.
//
// Appends n received bytes to *text: kPartial, kRead or kRefused.
FirstMessage add_first_message_bytes(std::string* text, const char* bytes, std::size_t n);

// The verdict on *text when no more bytes come: kRead or kRefused.
FirstMessage end_first_message(const std::string& text);

// Releases the connection and closes its descriptor.
void release_incoming(Incoming& c);

}  // namespace velmira::link
