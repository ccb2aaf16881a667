// Start-up hook of the listener for the caches that other subsystems keep
// per listener start.
#pragma once

namespace velmira {

// Called by the listener start-up right after the registry is initialised,
// on the listener thread.
void reset_listener_caches();

}  // namespace velmira
