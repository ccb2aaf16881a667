// Heap-dump state queries.
#include "velmira/dispatch/heap_dump.h"

#include "velmira/registry/registry.h"  // java_slot

namespace velmira::dispatch {

// Both queries load the state once and hold nothing afterwards, so it may have changed by the time
// the caller acts on the result.
const char* allowHeapDump(int slot) {
  registry::JvmInfo* rec = registry::java_slot(slot);
  return rec != nullptr && registry::load_heap_dump_state(*rec) == 1 ? kPrevDumpRunning : kDumpAllowed;
}

int isDumpingHeap(int slot) {
  registry::JvmInfo* rec = registry::java_slot(slot);
  return rec != nullptr ? registry::load_heap_dump_state(*rec) : 0;
}

}  // namespace velmira::dispatch
