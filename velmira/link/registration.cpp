// Registration: find or take the agent's record, hand it the connection,
// tell Java and leave the pushes it owes to the push workers.
#include "velmira/link/registration.h"

#include <sys/time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "velmira/channel/agent_access.h"
#include "velmira/channel/connection.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "velmira/link/pool_data.h"
#include "velmira/link/push_workers.h"
#include "velmira/link/registration_parse.h"
#include "velmira/link/rules_push.h"
#include "velmira/registry/push_plan.h"
#include "velmira/registry/registry.h"

namespace velmira::link {

namespace {

enum class Found { kNew, kRelinked, kRestored };

template <std::size_t N>
void put(char (&dst)[N], std::string_view src) {
  copy_text_n(dst, src.data(), src.size());
}

// Fields that every registration sets, new or known. Caller holds the
// record's agent lock and registry_lock.
void fill_common(registry::JvmInfo* rec, const RegistrationMessage& m) {
  put(rec->vendor, m.vendor());
  put(rec->version, m.version());
  put(rec->userName, m.user());
  put(rec->jvmIdSysProp, m.jvm_id_prop());
  put(rec->jvmGroupIdSysProp, m.jvm_group_id_prop());
  rec->status = m.status;
  gettimeofday(&rec->lastPing, nullptr);
  rec->logLevel = m.log_level();
  rec->maxHeap = m.max_heap();
  rec->optimizationLevel = m.optimization_level();
  rec->cpuCount = m.cpu_count();
  rec->rmiPort = m.rmi_port();
  store_heap_dump_state(*rec, registry::kHeapDumpNone);
  rec->czpPending.store(false);  // it was meant for the previous connection
}

// Takes a free record for a new agent and fills it. Null when the free list
// of the kind is empty.
//
// Requests reach a record by its slot as well as through the lists, so the
// record is taken and filled under its agent lock too: an exchange (which
// holds that lock) finds it either unused or complete. The free head can be
// locked only before registry_lock; it stays the head meanwhile, since only
// this thread takes free records, and is checked again all the same. Whoever
// holds the lock of a free record finds no connection on it and lets go
// without any traffic (so there is nothing to wake either).
registry::JvmInfo* register_new(Incoming& c, const RegistrationMessage& m, std::uint64_t* connection) {
  registry::AgentLists& lists = registry::lists_of_kind(m.isDb);
  registry::JvmInfo* rec;
  std::optional<channel::AgentAccess> agent;
  for (;;) {
    {
      MutexLock hold(registry::registry_lock);
      rec = lists.free_list_start;
    }
    if (rec == nullptr) return nullptr;
    agent.emplace(rec, channel::AgentAccess::kWakeExchange);
    registry::registry_lock.lock();
    if (lists.free_list_start == rec) break;
    registry::registry_lock.unlock();
    agent.reset();
  }
  MutexLock hold(registry::registry_lock, std::adopt_lock);
  registry::take_free_record(lists);
  fill_common(rec, m);
  put(rec->agentId, m.agent_id());
  put(rec->osName, m.os());
  copy_text(rec->ipAddress, c.peer.address);
  copy_text(rec->hostName, c.peer.host);
  rec->peerPort = c.peer.port;
  rec->sock = c.conn.fd;
  rec->tlsContext = c.conn.ssl;
  rec->isDb = m.isDb;
  rec->heapDumpMessage[0] = '\0';
  rec->id = static_cast<int>(rec - registry::table_of_kind(m.isDb));
  registry::active_num_jvm.fetch_add(1);
  *connection = registry::await_host_pushes(rec);
  return rec;
}

// Hands the connection to a known record under its agent lock, so that no
// exchange runs on the old connection meanwhile. Returns kNew when the
// record was recycled to the free list in the meantime.
Found register_known(registry::JvmInfo* rec, Incoming& c, const RegistrationMessage& m,
                     std::uint64_t* connection) {
  securechannel::Connection old;
  Found found;
  // An exchange running on the old connection, which the agent has given
  // up by connecting again, is woken (it fails and removes the agent)
  // instead of waited out on the listener thread.
  channel::AgentAccess agent(rec, channel::AgentAccess::kWakeExchange);
  {
    MutexLock hold(registry::registry_lock);
    registry::AgentLists& lists = registry::lists_of_kind(m.isDb);
    if (list_contains(lists.non_active_list_start, rec)) {
      found = Found::kRestored;
      unlink_non_active(lists, rec);
      append_active(lists, rec);
    } else if (list_contains(lists.active_list_start, rec)) {
      found = Found::kRelinked;
    } else {
      found = Found::kNew;
    }
    if (found != Found::kNew) {
      rec->peerPort = c.peer.port;
      old = channel::record_connection(rec);
      rec->tlsContext = c.conn.ssl;
      rec->sock = c.conn.fd;
      fill_common(rec, m);
      // A record whose connection was lost (its loss counted) is connected
      // again; a re-link that replaces a live connection changes nothing.
      if (old.fd == 0) registry::active_num_jvm.fetch_add(1);
    }
  }
  if (found != Found::kNew) {
    *connection = registry::await_host_pushes(rec);
    channel::close_connection(old);
  }
  return found;
}

}  // namespace

bool handle_registration(Incoming& c, char* text, std::size_t len, PushWorkers* workers) {
  cons_msg("YOL Console :Agent connection from %s:%d, [Hostname] %s\n", c.peer.dotted, c.peer.port,
           c.peer.host);
  cut_terminator(text, len);
  RegistrationMessage m;
  RegistrationParse parsed = parse_registration(text, &m);
  if (parsed == RegistrationParse::kBadHead) {
    cons_msg("YOL Console: Invalid connection from %s:%d\n", c.peer.dotted, c.peer.port);
    return false;
  }
  if (yolloglevel.load() > 1) {
    char shown[kFirstMessageMax + 1];
    clean_for_log(shown, sizeof shown, text);
    cons_msg(" YOL Console: Received %s\n", shown);
  }
  if (parsed == RegistrationParse::kTooFewFields) {
    cons_msg("YOL Console: Invalid connection from %s:%d\n", c.peer.dotted, c.peer.port);
    return false;
  }
  if (parsed == RegistrationParse::kRefused) {
    cons_msg("YOLMANAGER: OLD AGENT or NULL POOl or wrong yoloptimization level\n");
    return false;
  }

  // The identity as it is stored: agent identifiers beyond the field's
  // capacity are cut the same way.
  char agent_id[registry::kAgentIdCap];
  put(agent_id, m.agent_id());
  registry::JvmInfo* known;
  {
    MutexLock hold(registry::registry_lock);
    registry::AgentLists& lists = registry::lists_of_kind(m.isDb);
    known = registry::find_by_identity(lists.non_active_list_start, agent_id, c.peer.host);
    if (known == nullptr) known = find_by_identity(lists.active_list_start, agent_id, c.peer.host);
  }
  std::uint64_t connection = 0;
  Found found = known != nullptr ? register_known(known, c, m, &connection) : Found::kNew;
  registry::JvmInfo* rec = known;
  if (found == Found::kNew) {
    rec = register_new(c, m, &connection);
    if (rec == nullptr) {
      cons_msg("YOL Console: JVM Free pool exhausted\n");
      return false;
    }
  }

  std::string addresses(m.addresses());
  std::string pool(m.pool());
  std::string input(m.input_arguments());
  // From here on the record is the agent's: requests may take its lock, and
  // wait there for the pushes planned below.
  registry::PushPlan plan;
  get_pool_data(rec->id, m.isDb, m.has_addresses() ? addresses.c_str() : nullptr, pool.c_str(),
                m.has_input_arguments() ? input.c_str() : nullptr, m.optimization_level(), &plan);
  const char* kind = m.isDb ? "DB" : "JVM";
  switch (found) {
    case Found::kNew:
      cons_log(1, "YOL Console: New %s %d\n", kind, rec->id);
      break;
    case Found::kRelinked:
      cons_log(1, "YOL Console: Re-Linked %s %d\n", kind, rec->id);
      break;
    case Found::kRestored:
      cons_log(1, "YOL Console: Restored %s %d\n", kind, rec->id);
      break;
  }
  look_up_active_rules();
  // A plan reset meanwhile (the agent removed, or registered again) is not
  // made ready: nothing reaches a connection it was not made for.
  if (registry::make_pushes_ready(rec, connection, plan)) {
    if (workers != nullptr) {
      workers->queue(rec);
    } else {
      channel::AgentAccess agent(rec, "registration pushes");
    }
  }
  return true;
}

}  // namespace velmira::link
