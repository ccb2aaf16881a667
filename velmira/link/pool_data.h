// Telling Java about a registration and taking its answer.
#pragma once

#include "velmira/registry/jvm_info.h"

namespace velmira::link {

// Calls informAgentConnect for the record in slot of the kind's table and
// applies the answer: pool name, JVM name and Java-side number are stored;
// a log level other than the registration's and a heap directory go into
// *plan (set_log_level, log_level, heap_dir), for the pushes that follow,
// which the caller arranges. addresses and input_arguments may be null
// (absent). Returns 1 when the answer was complete up to the log-level
// field, else 0. Runs on the listener thread without any lock held; sends
// nothing to the agent.
int get_pool_data(int slot, int isDb, const char* addresses, const char* pool, const char* input_arguments,
                  int optimization_level, registry::PushPlan* plan);

}  // namespace velmira::link
