// The per-agent lock, the removal of a dead agent and the atomic exchange.
#include "velmira/channel/agent_access.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "securechannel/connection.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "velmira/channel/registration_pushes.h"
#include "velmira/common/console_messages.h"
#include "base/platform.h"
#include "base/request_builder.h"
#include "velmira/channel/connection.h"
#include "velmira/registry/host_callbacks.h"
#include "base/peer_text.h"
#include "velmira/registry/push_plan.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/settings.h"

namespace velmira::channel {

namespace {
// Below this many free records every removal recycles the oldest
// non-active record.
constexpr int kRecycleBelowFree = 26;

// Caller holds rec's agent lock, so the descriptor is the record's current
// one and stays open during the write. The write is bounded by the request
// time-out, so that an agent that stops reading holds nobody; one cut short
// would leave part of a request on the link, so the agent is given up as
// after a failed exchange.
void write_pending_czp(registry::JvmInfo* rec) REQUIRES(rec->agent_lock) {
  if (!rec->czpPending.exchange(false)) return;
  if (rec->sock == 0) return;
  char request[64];
  join_request(request, sizeof request, {kSettingOptions, kNoProcessing, kCzpRequest});
  const std::size_t len = append_terminator(request, sizeof request);
  long long ms = settings::yoltimeout.load() * 1000LL;
  int timeout = ms <= 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  securechannel::Connection c = record_connection(rec);
  if (securechannel::conn_write_all(c, request, len, timeout)) return;
  cons_perror("Err sending req %.*s to %s:%d", static_cast<int>(len - kTerminatorLen), request, rec->hostName,
              rec->peerPort);
  close_record_connection(rec, registry::kRecordDead);
  registry::active_num_jvm.fetch_sub(1);
  delete_jvm(rec);
}

// The only places where the agent lock is taken and let go; busy follows
// the lock.
bool try_lock_agent(registry::JvmInfo* rec) TRY_ACQUIRE(true, rec->agent_lock) {
  if (!rec->agent_lock.try_lock()) return false;
  rec->busy.store(1);
  return true;
}

void lock_agent(registry::JvmInfo* rec) ACQUIRE(rec->agent_lock) {
  rec->agent_lock.lock();
  rec->busy.store(1);
}

void unlock_agent(registry::JvmInfo* rec) RELEASE(rec->agent_lock) {
  write_pending_czp(rec);
  rec->busy.store(0);
  rec->agent_lock.unlock();
}

}  // namespace

void get_exclusive_jvm_access(registry::JvmInfo* rec, const char* request) {
  if (!try_lock_agent(rec)) {
    // The record's texts are read here without its lock: only when the
    // line is written.
    if (yolloglevel.load() > 1)
      cons_msg("Request %s waiting in queue for JVM %s:%s\n", request, rec->hostName,
               shown(rec->agentId).c_str());
    lock_agent(rec);
    cons_log(1, "Request %s obtained lock for JVM %s:%s\n", request, rec->hostName,
             shown(rec->agentId).c_str());
  }
  // The agent holds its settings and rules before it answers anything else.
  send_owed_pushes(rec);
  write_pending_czp(rec);
}

void wake_exchange_and_lock(registry::JvmInfo* rec) {
  if (try_lock_agent(rec)) return;
  {
    // A descriptor read under registry_lock is still open (jvm_info.h).
    MutexLock hold(registry::registry_lock);
    if (rec->sock != 0) platform::sock_shutdown(rec->sock);
  }
  lock_agent(rec);
}

void release_jvm_lock(registry::JvmInfo* rec) {
  unlock_agent(rec);
  // A "CZPRequest" queued after the write above found the lock still taken
  // and was left to this thread; one queued later finds the lock free.
  if (rec->czpPending.load() && try_lock_agent(rec)) unlock_agent(rec);
}

void send_czp_request(registry::JvmInfo* rec) {
  rec->czpPending.store(true);
  if (!try_lock_agent(rec)) return;  // the holder sends it
  unlock_agent(rec);
}

void delete_jvm(registry::JvmInfo* rec) {
  // Only an active record whose connection is lost is removed; it stays so
  // until it is moved below, since the caller's agent lock keeps
  // registrations and other removals of it out. A record already moved
  // (a second failure report for the same loss) or given a new connection
  // by a registration meanwhile is left alone, and Java is not told again.
  bool lost_here;
  {
    MutexLock hold(registry::registry_lock);
    if (rec->sock != 0) return;
    lost_here = list_contains(registry::lists_of_kind(rec->isDb).active_list_start, rec);
  }
  // What the lost connection's registration still owed goes with it.
  registry::clear_pushes(rec);
  if (!lost_here) {
    // No dump runs without a connection; a request queued behind the loss
    // may have marked one as asked for.
    store_heap_dump_state(*rec, registry::kHeapDumpNone);
    return;
  }
  int index = global_agent_index(*rec);
  // Java is told on this thread, without the registry lock.
  if (!registry::host_callbacks().delete_agent(index)) cons_msg(" Method deleteAgent not found.\n");
  store_heap_dump_state(*rec, registry::kHeapDumpNone);

  MutexLock hold(registry::registry_lock);
  registry::AgentLists& lists = registry::lists_of_kind(rec->isDb);
  if (lists.free_list_num < kRecycleBelowFree) registry::recycle_oldest_non_active(lists);
  if (unlink_active(lists, rec)) append_non_active(lists, rec);
}

int exchange_with_agent(registry::JvmInfo* rec, char* request, char* answer, int long_wait,
                        std::size_t capacity) {
  get_exclusive_jvm_access(rec, request);
  int rc = get_info(rec, request, answer, long_wait, capacity);
  if (rc == 1) delete_jvm(rec);
  release_jvm_lock(rec);
  return rc;
}

}  // namespace velmira::channel
