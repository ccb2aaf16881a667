// The pushes a registration owes its agent, sent by the next holder of the
// agent lock.
#include "velmira/channel/registration_pushes.h"

#include <atomic>
#include <memory>

#include "velmira/channel/agent_access.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "velmira/common/console_messages.h"
#include "base/request_builder.h"
#include "velmira/registry/push_plan.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/active_thread_rules.h"
#include "velmira/settings/settings.h"

namespace velmira::channel {

namespace {

// The "yolheapdir" request is at most 272 bytes with its terminator.
constexpr std::size_t kHeapDirRequestCap = 272;

std::atomic<bool> console_stopping{false};

// One push; false when it failed (and the agent was removed, unless the
// console's shutdown cut it).
bool push(registry::JvmInfo* rec, char* request, char* answer) REQUIRES(rec->agent_lock) {
  if (get_info(rec, request, answer, 0, kRegistrationSettingCapacity) == 0) return true;
  if (!console_stopping.load()) delete_jvm(rec);
  return false;
}

}  // namespace

void set_console_stopping(bool stopping) { console_stopping.store(stopping); }

void send_owed_pushes(registry::JvmInfo* rec) {
  registry::PushPlan plan;
  const long long wait_ms = settings::yoltimeout.load() * 1000LL;
  if (!registry::take_pushes(rec, &plan, wait_ms > 0 && wait_ms < 1 << 30 ? static_cast<int>(wait_ms) : 0))
    return;
  std::unique_ptr<char[]> answer(new char[kRegistrationSettingCapacity]);
  if (plan.set_log_level) {
    char request[64 + kTerminatorLen];
    setting_request(request, sizeof request, kLogLevelSetting, plan.log_level);
    if (!push(rec, request, answer.get())) return;
    {
      MutexLock hold(registry::registry_lock);
      rec->logLevel = plan.log_level;
    }
    cons_log(3, "YOL Console : Changed Agent loglevel to %d\n", plan.log_level);
  }
  if (plan.heap_dir[0] != '\0') {
    char request[kHeapDirRequestCap];
    setting_request(request, sizeof request, kHeapDirSetting, plan.heap_dir);
    if (!push(rec, request, answer.get())) return;
    cons_log(3, "YOL Console : Changed Agent heapdir to %s\n", plan.heap_dir);
  }
  char rules[settings::kActiveThreadRulesCap];
  settings::get_active_thread_rules(rules, sizeof rules);
  char request[settings::kActiveRulesRequestSize];
  settings::active_rules_request(request, sizeof request, rules);
  if (push(rec, request, answer.get())) cons_log(3, "YOL Console : set the active rules to %s\n", rules);
}

}  // namespace velmira::channel
