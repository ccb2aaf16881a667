// Sending what a registration owes its agent (velmira/registry/push_plan.h)
// under the agent lock, before any other exchange with it.
#pragma once

#include "velmira/registry/jvm_info.h"

namespace velmira::channel {

// For the holder of rec's agent lock (get_exclusive_jvm_access calls it):
// waits, at most the request time-out, while the registration still asks
// Java what to push, then sends what is owed in its order: "yolloglevel"
// (the stored log level changes when it succeeds), "yolheapdir", then the
// active-thread rules. The first exchange that fails removes the agent
// (delete_jvm) and ends the pushes, unless the console is stopping: then
// the failure is the console's own closing of the connection, and Java is
// not told of a removal. Nothing when nothing is owed.
void send_owed_pushes(registry::JvmInfo* rec) REQUIRES(rec->agent_lock);

// Set by the listener before it closes every connection at shutdown and
// cleared when it starts. Any thread.
void set_console_stopping(bool stopping);

}  // namespace velmira::channel
