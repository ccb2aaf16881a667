// The agent registry: two tables of 256 records (Java agents, DB agents),
// each threaded through a free, an active and a non-active list.
//
// Locking: registry_lock guards every list change and every list walk, of
// both kinds. Functions marked "caller holds registry_lock" do not take it
// themselves, so that a caller can combine several steps into one change.
// What guards each record field is said on the field
// (velmira/registry/jvm_info.h).
#pragma once

#include <cstddef>
#include "base/mutex.h"

#include "velmira/registry/jvm_info.h"

namespace velmira::registry {

constexpr int kAgentsPerKind = 256;
// Global agent index of a DB agent: its slot plus this.
constexpr int kDbIndexBase = 256;

// The lists of one kind. Empty lists have null head and tail.
struct AgentLists {
  JvmInfo* free_list_start = nullptr;  // head of the free list
  JvmInfo* free_list = nullptr;        // tail of the free list
  int free_list_num = 0;
  JvmInfo* active_list_start = nullptr;
  JvmInfo* active_list = nullptr;  // tail
  JvmInfo* non_active_list_start = nullptr;
  JvmInfo* non_active_list = nullptr;  // tail
};

extern JvmInfo jvminfo_base[kAgentsPerKind];
extern JvmInfo dbinfo_base[kAgentsPerKind];
extern Mutex registry_lock;
// The lists are reached mostly through lists_of_kind, a reference the
// analysis does not follow; the list operations below say they need
// registry_lock, which is what it checks.
extern AgentLists java_agents GUARDED_BY(registry_lock);  // lists of jvminfo_base
extern AgentLists db_agents GUARDED_BY(registry_lock);    // lists of dbinfo_base

// Connected agents of both kinds; a statistic that steers nothing. Up when
// a registration gives a record a connection it did not have, down once
// when an exchange loses one.
extern std::atomic<int> active_num_jvm;

// Zeroes both tables, links every record into its free list in slot order
// and empties the active and non-active lists. Takes registry_lock. Must
// not run while another thread holds an agent lock.
void registry_init() EXCLUDES(registry_lock);

inline AgentLists& lists_of_kind(int isDb) { return isDb ? db_agents : java_agents; }
inline JvmInfo* table_of_kind(int isDb) { return isDb ? dbinfo_base : jvminfo_base; }

// Global agent index: slot, plus 256 for a DB agent.
inline int global_agent_index(const JvmInfo& rec) {
  return rec.id + (rec.isDb ? kDbIndexBase : 0);
}

// Record in slot of the Java table, or null when slot is outside 0..255.
JvmInfo* java_slot(int slot);

// --- List operations; caller holds registry_lock. ---

// Unlinks the head of the free list, decrements the count and appends the
// record to the active list. Null when the free list is empty.
JvmInfo* take_free_record(AgentLists& lists) REQUIRES(registry_lock);

// Appends rec to the active list and clears its next.
void append_active(AgentLists& lists, JvmInfo* rec) REQUIRES(registry_lock);

// Appends rec to the non-active list and clears its next.
void append_non_active(AgentLists& lists, JvmInfo* rec) REQUIRES(registry_lock);

// Unlinks rec from the non-active list. False when rec is not on it.
bool unlink_non_active(AgentLists& lists, JvmInfo* rec) REQUIRES(registry_lock);

// Unlinks rec from the active list. False when rec is not on it.
bool unlink_active(AgentLists& lists, JvmInfo* rec) REQUIRES(registry_lock);

// Moves the oldest non-active record to the end of the free list, leaving
// the free count unchanged. False when the non-active list is empty.
bool recycle_oldest_non_active(AgentLists& lists) REQUIRES(registry_lock);

// First record from head on whose agentId and hostName equal the texts.
JvmInfo* find_by_identity(JvmInfo* head, const char* agentId, const char* hostName) REQUIRES(registry_lock);

// True when rec is on the list starting at head.
bool list_contains(const JvmInfo* head, const JvmInfo* rec) REQUIRES(registry_lock);

// Checks the invariants of one kind: every record of the table on exactly
// one list, tails and counts right, empty lists with null head and tail.
// Returns null when they hold, else a static text naming the first broken
// one. Caller holds registry_lock.
const char* check_registry_invariants(int isDb) REQUIRES(registry_lock);

}  // namespace velmira::registry
