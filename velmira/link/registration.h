// Registration of an agent on a fresh connection.
#pragma once

#include <cstddef>

#include "velmira/link/incoming.h"

namespace velmira::link {

class PushWorkers;

// Handles one registration text (terminated, len bytes, terminator not yet
// cut). Returns true when a record took the connection (new, re-linked or
// restored agent); false when the caller must release it (invalid message,
// refusal, no free record). Listener thread only; fills the record under
// its agent lock and registry_lock, new or known, so that no request sees
// it half filled (an exchange still running on a known record's old
// connection is woken by shutting that connection down, and fails), and
// marks there the pushes it will owe (velmira/registry/push_plan.h). Then,
// without any lock, it calls Java (informAgentConnect, and getActiveRules
// once per start) and makes the plan ready; workers send it (null: sent on
// this thread). It never exchanges with the agent itself when workers is
// given, so an agent that does not answer holds up no other registration.
bool handle_registration(Incoming& c, char* text, std::size_t len, PushWorkers* workers);

}  // namespace velmira::link
