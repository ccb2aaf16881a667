// The active-thread rules push at registration.
#include "velmira/link/rules_push.h"

#include <memory>
#include <string>

#include "velmira/channel/agent_access.h"
#include "velmira/channel/protocol.h"
#include "velmira/common/console_messages.h"
#include "velmira/registry/host_callbacks.h"
#include "velmira/settings/active_thread_rules.h"

namespace velmira::link {

namespace {
// Listener thread only.
bool rules_fetched = false;  // Java's method was found and asked
// Cleared when Java lacks the method, so later registrations skip the lookup until
// reset_rules_lookup sets it again.
bool search_for_rules = true;
}  // namespace

void reset_rules_lookup() {
  rules_fetched = false;
  search_for_rules = true;
}

void push_active_rules(registry::JvmInfo* rec) {
  if (!rules_fetched && search_for_rules) {
    std::string rules;
    switch (registry::host_callbacks().get_active_rules(&rules)) {
      case registry::HostCallbacks::Result::kMissing:
        cons_msg(" Method getActiveRulesMethodID not found.\n");
        search_for_rules = false;
        break;
      case registry::HostCallbacks::Result::kOk:
        settings::set_active_thread_rules(rules.c_str());
        rules_fetched = true;
        break;
      // A null answer counts as asked: the rules held by settings stay as they are and Java is not
      // called again.
      case registry::HostCallbacks::Result::kNull:
        rules_fetched = true;
        break;
    }
  }
  char rules[settings::kActiveThreadRulesCap];
  // Read back from settings on each registration, so agents that connect after the single Java
  // call get the rules too.
  settings::get_active_thread_rules(rules, sizeof rules);
  char request[settings::kActiveRulesRequestSize];
  settings::active_rules_request(request, sizeof request, rules);
  std::unique_ptr<char[]> answer(new char[channel::kRegistrationSettingCapacity]);
  // Neither the reply nor the call's result is looked at here, so the log line below shows the
  // rules handed to the exchange, not an agent's confirmation.
  channel::exchange_with_agent(rec, request, answer.get(), 0, channel::kRegistrationSettingCapacity);
  cons_log(3, "YOL Console : set the active rules to %s\n", rules);
}

}  // namespace velmira::link
