// Registration of an agent on a fresh connection.
#pragma once

#include <cstddef>

#include "velmira/link/incoming.h"

namespace velmira::link {

// Handles one registration text (terminated, len bytes, terminator not yet
// cut). Returns true when a record took the connection (new, re-linked or
// restored agent); false when the caller must release it (invalid message,
// refusal, no free record). Listener thread only; fills the record under
// its agent lock and registry_lock, new or known, so that no request sees
// it half filled (an exchange still running on a known record's old
// connection is woken by shutting that connection down, and fails); calls
// Java and exchanges with the agent without registry_lock.
bool handle_registration(Incoming& c, char* text, std::size_t len);

}  // namespace velmira::link
