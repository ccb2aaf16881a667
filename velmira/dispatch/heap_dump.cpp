// Heap-dump state queries.
#include "velmira/dispatch/heap_dump.h"

#include <mutex>

#include "velmira/registry/registry.h"  // java_slot

namespace velmira::dispatch {

// The busy flag is not set: a query is not an exchange, and allowRequest
// must not see the agent as busy because of it.
int heap_dump_state(JvmInfo& rec) {
  std::lock_guard<std::mutex> hold(rec.agent_lock);
  return rec.heapDumpState;
}

void set_heap_dump_state(JvmInfo& rec, int state) {
  std::lock_guard<std::mutex> hold(rec.agent_lock);
  rec.heapDumpState = state;
}

const char* allowHeapDump(int slot) {
  JvmInfo* rec = java_slot(slot);
  return rec != nullptr && heap_dump_state(*rec) == 1 ? kPrevDumpRunning : kDumpAllowed;
}

int isDumpingHeap(int slot) {
  JvmInfo* rec = java_slot(slot);
  return rec != nullptr ? heap_dump_state(*rec) : 0;
}

}  // namespace velmira::dispatch
