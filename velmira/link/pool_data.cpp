// get_pool_data: informAgentConnect and what Java answers.
#include "velmira/link/pool_data.h"

#include <string>

#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/link/registration_parse.h"
#include "velmira/registry/host_callbacks.h"
#include "velmira/registry/registry.h"

namespace velmira::link {

namespace {

// Copies of the record's fields that informAgentConnect passes, taken under
// registry_lock so that the call into Java holds no lock.
struct RecordView {
  int index;
  char status;
  int logLevel, maxHeap, cpuCount, optimizationLevel;
  char hostName[registry::kHostNameCap], agentId[registry::kAgentIdCap], osName[registry::kOsNameCap],
      userName[registry::kUserNameCap];
  char ipAddress[registry::kIpAddressCap], jvmIdSysProp[registry::kJvmIdSysPropCap],
      jvmGroupIdSysProp[registry::kJvmGroupIdSysPropCap];
};

// Copies the text itself, not pointers into the record, so the view stays consistent when another
// thread changes the record after the lock is released.
void snapshot(const registry::JvmInfo* rec, RecordView* v) {
  MutexLock hold(registry::registry_lock);
  v->index = registry::global_agent_index(*rec);
  v->status = rec->status;
  v->logLevel = rec->logLevel;
  v->maxHeap = rec->maxHeap;
  v->cpuCount = rec->cpuCount;
  v->optimizationLevel = rec->optimizationLevel;
  copy_text(v->hostName, rec->hostName);
  copy_text(v->agentId, rec->agentId);
  copy_text(v->osName, rec->osName);
  copy_text(v->userName, rec->userName);
  copy_text(v->ipAddress, rec->ipAddress);
  copy_text(v->jvmIdSysProp, rec->jvmIdSysProp);
  copy_text(v->jvmGroupIdSysProp, rec->jvmGroupIdSysProp);
}

const char* status_word(char status) {
  if (status == registry::kRecordActive) return "Active";
  if (status == registry::kRecordUnsupported) return "Unsupported";
  return "Other";
}

}  // namespace

// Works in three steps: snapshot the record under registry_lock, call Java unlocked, then take the
// lock again to store the answer. A result of 0 can still leave some fields of the record updated.
int get_pool_data(int slot, int isDb, const char* addresses, const char* pool, const char* input_arguments,
                  int optimization_level, registry::PushPlan* plan) {
  registry::JvmInfo* rec = &registry::table_of_kind(isDb)[slot];
  RecordView v;
  snapshot(rec, &v);
  // Both capacities already count a terminator, so the two extra bytes leave ample room for the
  // two commas.
  char built_addresses[registry::kIpAddressCap + registry::kHostNameCap + 2];
  if (addresses == nullptr) {
    format_text(built_addresses, sizeof built_addresses, "%s,%s,", v.ipAddress, v.hostName);
    addresses = built_addresses;
  }
  // Holds pointers into v and the caller's strings, so all of them must outlive the call below.
  registry::AgentConnectInfo info{v.index,      v.hostName,         v.agentId,  status_word(v.status),
                        v.logLevel,   v.maxHeap,          v.cpuCount, v.osName,
                        v.userName,   addresses,          v.jvmIdSysProp, v.jvmGroupIdSysProp,
                        pool,         input_arguments,    optimization_level};
  std::string answer;
  // Without an answer from Java, neither the record nor *plan is touched.
  switch (registry::host_callbacks().inform_agent_connect(info, &answer)) {
    case registry::HostCallbacks::Result::kMissing:
      cons_msg(" Method informAgentConnect not found.\n");
      return 0;
    case registry::HostCallbacks::Result::kNull:
      return 0;
    case registry::HostCallbacks::Result::kOk:
      break;
  }

  // The fields of a are views into answer, which must stay alive and unchanged until the last copy
  // below.
  ConnectAnswer a = parse_connect_answer(answer);
  {
    MutexLock hold(registry::registry_lock);
    // A field counts only when a bar closes it. The answer "p1|j1|7" has two bars, so the pool and
    // JVM names are stored while javaJvmId keeps its old value.
    if (a.bars >= 1) copy_text_n(rec->poolName, a.field[0].data(), a.field[0].size());
    if (a.bars >= 2) copy_text_n(rec->jvmName, a.field[1].data(), a.field[1].size());
    if (a.bars >= 3) rec->javaJvmId = registration_int(true, a.field[2]);
  }
  if (a.bars < 4) return 0;

  // With "p1|j1|7|2|/dumps" the level is 2 and the heap directory is /dumps. A level sent as "^"
  // reads as 0.
  int level = registration_int(true, a.field[3]);
  // Compared with the snapshot, not the live record. An equal level leaves the plan's level fields
  // alone, so no level push is planned.
  if (level != v.logLevel) {
    plan->set_log_level = true;
    plan->log_level = level;
  }
  copy_text_n(plan->heap_dir, a.field[4].data(), a.field[4].size());
  return 1;
}

}  // namespace velmira::link
