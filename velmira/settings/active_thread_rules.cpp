// The active-thread rule text and its update request.
#include "velmira/settings/active_thread_rules.h"

#include "base/mutex.h"

#include "base/bounded_text.h"
#include "base/request_builder.h"
#include "base/wire_format.h"

namespace velmira::settings {

namespace {
Mutex rules_lock;
char activeThreadRules[kActiveThreadRulesCap] GUARDED_BY(rules_lock);
}  // namespace

void get_active_thread_rules(char* out, std::size_t cap) {
  MutexLock hold(rules_lock);
  copy_text(out, cap, activeThreadRules);
}

bool set_active_thread_rules(const char* rules) {
  MutexLock hold(rules_lock);
  return copy_text(activeThreadRules, rules);
}

// Works on the caller's text and not on activeThreadRules, so it needs no lock; a caller fetches
// the stored text first with get_active_thread_rules.
bool active_rules_request(char* out, std::size_t size, const char* rules) {
  return setting_request(out, size, kActiveThreadsSetting, rules);
}

}  // namespace velmira::settings
