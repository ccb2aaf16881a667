// Registration of an agent on a fresh connection.
#pragma once

#include <cstddef>

#include "velmira/link/incoming.h"

namespace velmira {

// Handles one registration text (terminated, len bytes, terminator not yet
// cut). Returns true when a record took the connection (new, re-linked or
// restored agent); false when the caller must release it (invalid message,
// refusal, no free record). Listener thread only; takes registry_lock for
// the list changes and the record's agent lock when a known record takes
// the new connection (an exchange still running on the old connection is
// woken by shutting that connection down, and fails); calls Java and
// exchanges with the agent without registry_lock.
bool handle_registration(Incoming& c, char* text, std::size_t len);

}  // namespace velmira
