// The registration pushes owed to each agent.
#include "velmira/registry/push_plan.h"

#include <chrono>
#include "base/mutex.h"

#include "base/bounded_text.h"

namespace velmira::registry {

namespace {
// Guards every record's PushPlan; push_plan_ready is signalled whenever a
// plan leaves kAwaitingHost.
Mutex push_plan_lock;
CondVar push_plan_ready;
std::uint64_t last_connection GUARDED_BY(push_plan_lock) = 0;
}  // namespace

std::uint64_t await_host_pushes(JvmInfo* rec) {
  MutexLock hold(push_plan_lock);
  PushPlan& p = rec->pushes;
  p = PushPlan{};
  p.state = PushPlan::State::kAwaitingHost;
  p.connection = ++last_connection;
  return p.connection;
}

bool make_pushes_ready(JvmInfo* rec, std::uint64_t connection, const PushPlan& plan) {
  {
    MutexLock hold(push_plan_lock);
    PushPlan& p = rec->pushes;
    if (p.connection != connection || p.state != PushPlan::State::kAwaitingHost) return false;
    p.set_log_level = plan.set_log_level;
    p.log_level = plan.log_level;
    copy_text(p.heap_dir, plan.heap_dir);
    p.state = PushPlan::State::kReady;
  }
  push_plan_ready.notify_all();
  return true;
}

void clear_pushes(JvmInfo* rec) {
  {
    MutexLock hold(push_plan_lock);
    rec->pushes = PushPlan{};
  }
  push_plan_ready.notify_all();
}

bool take_pushes(JvmInfo* rec, PushPlan* out, int wait_ms) {
  MutexLock hold(push_plan_lock);
  PushPlan& p = rec->pushes;
  if (p.state == PushPlan::State::kAwaitingHost) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms > 0 ? wait_ms : 0);
    while (p.state == PushPlan::State::kAwaitingHost && push_plan_ready.wait_until(push_plan_lock, deadline)) {
    }
  }
  if (p.state != PushPlan::State::kReady) return false;
  *out = p;
  p = PushPlan{};
  return true;
}

}  // namespace velmira::registry
