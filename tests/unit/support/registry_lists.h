// The slots on a registry list, in list order, so that a test compares a
// whole list with one expected vector.
#pragma once

#include <vector>

#include "velmira/registry/jvm_info.h"

namespace velmira::testing {

// Indexes into table of the records from head along next. The caller holds
// registry::registry_lock, or no other thread changes the lists.
inline std::vector<int> slots_of(const registry::JvmInfo* head, const registry::JvmInfo* table) {
  std::vector<int> out;
  for (const registry::JvmInfo* r = head; r != nullptr; r = r->next)
    out.push_back(static_cast<int>(r - table));
  return out;
}

}  // namespace velmira::testing
