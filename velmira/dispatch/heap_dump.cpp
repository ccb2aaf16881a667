// Heap-dump state queries.
#include "velmira/dispatch/heap_dump.h"

#include <mutex>

#include "velmira/registry/registry.h"  // java_slot

namespace velmira::dispatch {

int heap_dump_state(JvmInfo& rec) { return load_heap_dump_state(rec); }

void set_heap_dump_state(JvmInfo& rec, int state) { store_heap_dump_state(rec, state); }

const char* allowHeapDump(int slot) {
  JvmInfo* rec = java_slot(slot);
  return rec != nullptr && heap_dump_state(*rec) == 1 ? kPrevDumpRunning : kDumpAllowed;
}

int isDumpingHeap(int slot) {
  JvmInfo* rec = java_slot(slot);
  return rec != nullptr ? heap_dump_state(*rec) : 0;
}

}  // namespace velmira::dispatch
