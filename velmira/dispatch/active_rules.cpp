// Active-thread rules: storage and the push to all Java agents.
#include "velmira/dispatch/active_rules.h"

#include <mutex>
#include <vector>

#include "velmira/channel/protocol.h"
#include "velmira/common/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/dispatch/exchange.h"
#include "velmira/dispatch/request_shape.h"
#include "velmira/registry/registry.h"

namespace velmira::dispatch {
namespace {

std::mutex rules_lock;
char activeThreadRules[kActiveThreadRulesCap];  // guarded by rules_lock

}  // namespace

void set_active_thread_rules(const char* rules) {
  std::lock_guard<std::mutex> hold(rules_lock);
  copy_text(activeThreadRules, rules);
}

void copy_active_thread_rules(char* out, std::size_t cap) {
  std::lock_guard<std::mutex> hold(rules_lock);
  copy_text(out, cap, activeThreadRules);
}

void push_active_thread_rules(const char* rules) {
  set_active_thread_rules(rules);
  char stored[kActiveThreadRulesCap];
  copy_active_thread_rules(stored, sizeof stored);

  // The agents to update are those active when the push starts. Each is
  // checked again before its turn: one that has been removed meanwhile (by
  // its own failed exchange or another thread's) is skipped, and the walk
  // never follows a link of a record that has left the list.
  std::vector<JvmInfo*> agents;
  {
    std::lock_guard<std::mutex> hold(registry_lock);
    for (JvmInfo* r = java_agents.active_list_start; r != nullptr; r = r->next) agents.push_back(r);
  }
  for (JvmInfo* rec : agents) {
    {
      std::lock_guard<std::mutex> hold(registry_lock);
      if (!list_contains(java_agents.active_list_start, rec)) continue;
    }
    char request[kRequestTextCap + kTerminatorLen];
    format_text(request, sizeof request - kTerminatorLen, "%d|NoProcessing|activethreads|%s", 4,
                stored);
    char answer[kRulesPushCapacity];
    exchange_with(rec, request, answer, 0, sizeof answer);
  }
  cons_log(3, "YOL Console : set the active rules to %s\n", stored);
}

}  // namespace velmira::dispatch
