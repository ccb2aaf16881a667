// Heap-dump state of the Java agents, as Java queries it and as the request
// dispatch moves it:
//   0 none --jvmheapdump--> 2 requested --"JVM Heap dump started."--> 1 running
//   1 --jvmheapsummary, completion notice, removal, re-registration--> 0
// A "jvmheapdump" in state 1 is refused without traffic.
//
// heapDumpState is guarded as its field says (velmira/registry/jvm_info.h):
// the exchange moves it from 2 to 1 and the dispatch gate checks and sets it
// under the agent lock; the queries read it atomically without that lock,
// so they never wait for an exchange and a Java callback made under the
// lock may call them.
#pragma once

namespace velmira::dispatch {

inline constexpr char kPrevDumpRunning[] =
    "Prev Heap Dump has not finished, Aborting current heap dump request";
inline constexpr char kDumpAllowed[] = "OK";

// Yol.allowHeapDump: kPrevDumpRunning when the agent in slot is in state 1,
// else kDumpAllowed (also for a slot outside 0..255).
const char* allowHeapDump(int slot);

// Yol.isDumpingHeap: the state of the agent in slot; 0 outside 0..255.
int isDumpingHeap(int slot);

}  // namespace velmira::dispatch
