// The heap-dump completion notice an agent sends on a fresh connection.
#pragma once

#include <cstddef>

#include "velmira/link/incoming.h"

namespace velmira::link {

// Handles one notice text (terminated, len bytes). A notice that names a
// known Java agent (vendor, version, agent identifier, operating system and
// the peer's host name) clears its heap-dump state, keeps the notice text,
// and after two seconds sends "4|NoProcessing|CZPRequest" on the agent's
// registered connection, without reading an answer. It never waits for an
// exchange with that agent: the request goes out when the agent lock is
// free (send_czp_request). The caller releases the notice's own
// connection. Listener thread only.
void handle_heap_notice(const Incoming& c, char* text, std::size_t len);

}  // namespace velmira::link
