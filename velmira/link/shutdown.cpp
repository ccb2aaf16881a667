// Closing all agent connections at shutdown.
#include "velmira/link/shutdown.h"

#include <sys/socket.h>

#include <vector>

#include "velmira/channel/connection.h"
#include "velmira/registry/registry.h"

namespace velmira {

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
    if (!r->agent_lock.try_lock()) {
      {
        // A descriptor read under registry_lock is still open (connection.h).
        std::lock_guard<std::mutex> hold(registry_lock);
        if (r->sock != 0) ::shutdown(r->sock, SHUT_RDWR);
      }
      r->agent_lock.lock();
    }
    close_record_connection(r, 0);
    r->agent_lock.unlock();
  }
}

}  // namespace velmira
