// Closing every agent connection when the listener stops.
#pragma once

namespace velmira::link {

// Closes the connection of every record on the active and non-active
// lists of both kinds, in list order; the records keep their texts and
// owe no registration pushes any more. An
// exchange running on a connection is woken (its socket is shut down) and
// finishes before the connection is closed. Takes registry_lock and the
// agent locks.
void close_all_agent_connections();

}  // namespace velmira::link
