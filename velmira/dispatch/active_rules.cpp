// The push of the active-thread rules to all Java agents.
#include "velmira/dispatch/active_rules.h"

#include "base/mutex.h"
#include <vector>

#include "velmira/channel/agent_access.h"
#include "velmira/channel/protocol.h"
#include "velmira/common/console_messages.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/active_thread_rules.h"

namespace velmira::dispatch {

void push_active_thread_rules(const char* rules) {
  settings::set_active_thread_rules(rules);
  char stored[settings::kActiveThreadRulesCap];
  settings::get_active_thread_rules(stored, sizeof stored);

  // The agents to update are those active when the push starts. Each is
  // checked again before its turn: one that has been removed meanwhile (by
  // its own failed exchange or another thread's) is skipped, and the walk
  // never follows a link of a record that has left the list.
  std::vector<registry::JvmInfo*> agents;
  {
    MutexLock hold(registry::registry_lock);
    for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next)
      agents.push_back(r);
  }
  for (registry::JvmInfo* rec : agents) {
    {
      MutexLock hold(registry::registry_lock);
      if (!list_contains(registry::java_agents.active_list_start, rec)) continue;
    }
    char request[settings::kActiveRulesRequestSize];
    settings::active_rules_request(request, sizeof request, stored);
    char answer[channel::kRulesPushCapacity];
    channel::exchange_with_agent(rec, request, answer, 0, sizeof answer);
  }
  cons_log(3, "YOL Console : set the active rules to %s\n", stored);
}

}  // namespace velmira::dispatch
