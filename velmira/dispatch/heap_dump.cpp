// Heap-dump state queries.
#include "velmira/dispatch/heap_dump.h"

#include "velmira/registry/registry.h"  // java_slot

namespace velmira::dispatch {

const char* allowHeapDump(int slot) {
  registry::JvmInfo* rec = registry::java_slot(slot);
  return rec != nullptr && registry::load_heap_dump_state(*rec) == registry::kHeapDumpRunning
             ? kPrevDumpRunning
             : kDumpAllowed;
}

int isDumpingHeap(int slot) {
  registry::JvmInfo* rec = registry::java_slot(slot);
  return rec != nullptr ? registry::load_heap_dump_state(*rec) : registry::kHeapDumpNone;
}

}  // namespace velmira::dispatch
