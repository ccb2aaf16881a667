// Choice of the agent for a cross-tier request.
#include "velmira/xtier/agent_choice.h"

#include <cstring>
#include "base/mutex.h"

#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/registry/registry.h"

namespace velmira::xtier {
namespace {

// Caller holds registry_lock.
void fill(registry::JvmInfo* rec, ChosenAgent* out) {
  // The pointer still leads into the registry once the lock is released, while the texts and the
  // port below are copies that messages can print without it.
  out->rec = rec;
  out->index = global_agent_index(*rec);
  copy_text(out->hostName, rec->hostName);
  copy_text(out->ipAddress, rec->ipAddress);
  out->peerPort = rec->peerPort;
}

// Caller holds registry_lock.
bool walk(registry::JvmInfo* head, const char* db_address, const char* agent_user, ChosenAgent* out) {
  // Both comparisons are exact text matches, so db_address must be written the way the registry
  // stores ipAddress. pids2ports passes the dotted form from resolve_ipv4; a host name would match
  // only a record that holds that very text.
  for (registry::JvmInfo* rec = head; rec != nullptr; rec = rec->next) {
    if (std::strcmp(rec->ipAddress, db_address) == 0 && std::strcmp(rec->userName, agent_user) == 0) {
      fill(rec, out);
      return true;
    }
    cons_xtier_log(5, "Skipping [%s],[%s] <> [%s][%s]\n", rec->ipAddress, rec->userName,
                   db_address, agent_user);
  }
  return false;
}

}  // namespace

bool choose_xtier_agent(const char* db_address, const char* agent_user, ChosenAgent* out) {
  {
    MutexLock hold(registry::registry_lock);
    if (walk(registry::db_agents.active_list_start, db_address, agent_user, out)) return true;
  }
  // Each walk takes the lock for itself, so this message is written without holding it. The
  // registry may change in between, and a DB agent that registers now is not seen by this call.
  cons_xtier_log(3, "No DB Agent on DB Host %s\nLooking for a Yol Agent on DB Host %s\n", db_address,
                 db_address);
  {
    MutexLock hold(registry::registry_lock);
    if (walk(registry::java_agents.active_list_start, db_address, agent_user, out)) return true;
  }
  cons_xtier_log(3, "No Yol Agent on DB Host %s\n", db_address);
  return false;
}

bool agent_at_index(int index, ChosenAgent* out) {
  if (index < 0 || index >= 2 * registry::kAgentsPerKind) return false;
  MutexLock hold(registry::registry_lock);
  // With a kDbIndexBase of 256, index 300 is slot 44 of the DB table. The slot is taken whether or
  // not it is on an active list.
  registry::JvmInfo* rec = index < registry::kDbIndexBase
                               ? &registry::jvminfo_base[index]
                               : &registry::dbinfo_base[index - registry::kDbIndexBase];
  fill(rec, out);
  out->index = index;
  return true;
}

}  // namespace velmira::xtier
