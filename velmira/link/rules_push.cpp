// The one look-up of Java's active-thread rules per listener start.
#include "velmira/link/rules_push.h"

#include <string>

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

void look_up_active_rules() {
  if (rules_fetched || !search_for_rules) return;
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
    case registry::HostCallbacks::Result::kNull:
      rules_fetched = true;
      break;
  }
}

}  // namespace velmira::link
