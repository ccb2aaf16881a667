// Yollisten.updateJVM.
#include "velmira/dispatch/update_jvm.h"

#include <cstring>
#include "base/mutex.h"

#include "velmira/channel/agent_access.h"
#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "base/request_builder.h"
#include "velmira/dispatch/agent_view.h"
#include "velmira/registry/registry.h"

namespace velmira::dispatch {
namespace {

// Applies a pool move, a rename, a log level and a heap directory from Java to one agent, in that
// order. The record is looked up once and the later steps work through the same pointer.
// registry_lock is taken for each access to the record and released before an exchange with the
// agent starts. A refusal returns at its own step, so what the earlier steps did stands.
constexpr std::size_t kHeapDirCap = 255;

}  // namespace

int updateJVM(int java_jvm_id, const char* pool, int log_level, const char* heap_dir,
              const char* jvm_name) {
  registry::JvmInfo* rec = nullptr;
  {
    MutexLock hold(registry::registry_lock);
    for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
      if (r->javaJvmId == java_jvm_id) {
        rec = r;
        break;
      }
    }
  }
  if (rec == nullptr) return 0;
  // Both names are checked before either is stored, so a refused name leaves the record as it was.
  if (std::strlen(pool) >= registry::kPoolNameCap) {
    cons_msg("YOL Console : Pool Name exceeds 63 chars\n");
    return 1;
  }
  if (std::strlen(jvm_name) >= registry::kJvmNameCap) {
    cons_msg("YOL Console : JVM Name exceeds %d chars\n", static_cast<int>(registry::kJvmNameCap - 1));
    return 2;
  }

  bool new_level = false;
  AgentView view;
  {
    MutexLock hold(registry::registry_lock);
    if (std::strcmp(rec->poolName, pool) != 0) copy_text(rec->poolName, pool);
    if (std::strcmp(rec->jvmName, jvm_name) != 0) copy_text(rec->jvmName, jvm_name);
    // The log lines below use this copy, because a failed exchange removes the agent.
    copy_view(*rec, &view);
  }

  char request[channel::kJavaSettingCapacity];
  char answer[channel::kJavaSettingCapacity];
  {
    MutexLock hold(registry::registry_lock);
    if (rec->logLevel != log_level) {
      rec->logLevel = log_level;
      // Carries the decision out of the lock; a level equal to the stored one costs no exchange.
      new_level = true;
    }
  }
  if (new_level) {
    setting_request(request, sizeof request, kLogLevelSetting, log_level);
    channel::exchange_with_agent(rec, request, answer, 0, sizeof answer);
    cons_log(3, "YOL Console : Changed %s:%s loglevel to %d\n", view.hostName, shown(view.agentId).c_str(),
             log_level);
  }

  // The cap counts the closing NUL: 254 bytes pass, 255 return 1 with the names and the level
  // already applied.
  if (std::strlen(heap_dir) >= kHeapDirCap) {
    cons_msg("YOL Console : Heap Dir exceeds 254 chars\n");
    return 1;
  }
  if (heap_dir[0] != '\0') {
    setting_request(request, sizeof request, kHeapDirSetting, heap_dir);
    channel::exchange_with_agent(rec, request, answer, 0, sizeof answer);
    cons_log(3, "YOL Console : Changed %s:%s HeapDir to %s\n", view.hostName, shown(view.agentId).c_str(),
             heap_dir);
  }
  return 0;
}

}  // namespace velmira::dispatch
