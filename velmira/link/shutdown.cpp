// Closing all agent connections at shutdown.
#include "velmira/link/shutdown.h"

#include <vector>

#include "velmira/channel/agent_access.h"
#include "velmira/channel/connection.h"
#include "velmira/registry/registry.h"

namespace velmira::link {

void close_all_agent_connections() {
  std::vector<JvmInfo*> records;
  {
    std::lock_guard<std::mutex> hold(registry_lock);
    for (int kind = 0; kind < 2; ++kind) {
      const AgentLists& l = lists_of_kind(kind);
      for (JvmInfo* r = l.active_list_start; r != nullptr; r = r->next) records.push_back(r);
      for (JvmInfo* r = l.non_active_list_start; r != nullptr; r = r->next) records.push_back(r);
    }
  }
  for (JvmInfo* r : records) {
    AgentAccess agent(r, AgentAccess::kWakeExchange);
    close_record_connection(r, 0);
  }
}

}  // namespace velmira::link
