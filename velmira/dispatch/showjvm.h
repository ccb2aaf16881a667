// The "showjvm" listing, answered by the library itself: every matching
// Java agent is probed with "<options>|showyol|64" (long wait) and listed
//   "Request" RS "showjvm" GS "^" GS "^" GS "^" US "JVM Activity" RS
//   { id GS poolName GS javaJvmId GS <probe answer buffer> RS|US } ...
// A line ends with RS when its agent has a successor on the active list,
// with US otherwise and always in single mode.
#pragma once

#include "velmira/dispatch/request_args.h"

namespace velmira::dispatch {

class RequestResult;

// Pool mode (first parameter given): probes the agents of that pool, or
// all with "All", in active-list order; agents whose probe fails are listed
// with JVM_Not_Active and removed after the walk; returns 0.
// Single mode: probes the agent in the slot of the registry id; a failed
// probe removes it at once and gives 128. A slot outside 0..255, or one
// whose record has never been registered, holds no agent: its line is
// "<id>" GS GS "0" GS JVM_Not_Active US, with 128, no traffic and nothing
// told to Java.
int run_showjvm(const RequestArgs& args, RequestResult* result);

}  // namespace velmira::dispatch
