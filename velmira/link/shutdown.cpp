// Closing all agent connections at shutdown.
#include "velmira/link/shutdown.h"

#include <vector>

#include "velmira/channel/agent_access.h"
#include "velmira/channel/connection.h"
#include "velmira/registry/push_plan.h"
#include "velmira/registry/registry.h"

namespace velmira::link {

void close_all_agent_connections() {
  std::vector<registry::JvmInfo*> records;
  {
    MutexLock hold(registry::registry_lock);
    for (int kind = 0; kind < 2; ++kind) {
      const registry::AgentLists& l = registry::lists_of_kind(kind);
      for (registry::JvmInfo* r = l.active_list_start; r != nullptr; r = r->next) records.push_back(r);
      for (registry::JvmInfo* r = l.non_active_list_start; r != nullptr; r = r->next) records.push_back(r);
    }
  }
  for (registry::JvmInfo* r : records) {
    channel::AgentAccess agent(r, channel::AgentAccess::kWakeExchange);
    channel::close_record_connection(r, 0);
    registry::clear_pushes(r);
  }
}

}  // namespace velmira::link
