// Agent registry tables and list operations.
#include "velmira/registry/registry.h"

#include <cstring>

namespace velmira::registry {

JvmInfo jvminfo_base[kAgentsPerKind];
JvmInfo dbinfo_base[kAgentsPerKind];
AgentLists java_agents;
AgentLists db_agents;
Mutex registry_lock;
std::atomic<int> active_num_jvm{0};

namespace {

void init_kind(JvmInfo* table, AgentLists& lists, int isDb) {
  for (int i = 0; i < kAgentsPerKind; ++i) {
    JvmInfo& rec = table[i];
    // Replaces only the JvmInfoData part, so busy and czpPending are stored separately; isDb and
    // next are set afterwards to keep their values.
    static_cast<JvmInfoData&>(rec) = JvmInfoData{};
    rec.busy.store(0);
    rec.czpPending.store(false);
    rec.isDb = isDb;
    rec.next = i + 1 < kAgentsPerKind ? &table[i + 1] : nullptr;
  }
  lists = AgentLists{};
  lists.free_list_start = &table[0];
  lists.free_list = &table[kAgentsPerKind - 1];
  lists.free_list_num = kAgentsPerKind;
}

// Unlinks rec from the list (head, tail); false when it is not on it.
bool unlink_from(JvmInfo*& head, JvmInfo*& tail, JvmInfo* rec) {
  JvmInfo* prev = nullptr;
  for (JvmInfo* cur = head; cur != nullptr; prev = cur, cur = cur->next) {
    if (cur != rec) continue;
    if (prev == nullptr) {
      head = cur->next;
      // Removing the only record must clear the tail too, since walk_list rejects a list with just
      // one null end.
      if (head == nullptr) tail = nullptr;
    } else {
      prev->next = cur->next;
      if (tail == cur) tail = prev;
    }
    // Safe for the loop because it returns before its step would read cur->next.
    cur->next = nullptr;
    return true;
  }
  return false;
}

void append_to(JvmInfo*& head, JvmInfo*& tail, JvmInfo* rec) {
  // Overwrites the link, so a rec still on another list would cut off everything behind it there.
  rec->next = nullptr;
  if (head == nullptr) {
    head = tail = rec;
  } else {
    tail->next = rec;
    tail = rec;
  }
}

// Counts the records of list head..tail that belong to table; checks the
// tail. Returns -1 when the list is malformed.
int walk_list(const JvmInfo* head, const JvmInfo* tail, const JvmInfo* table,
              int* seen) {
  if ((head == nullptr) != (tail == nullptr)) return -1;
  int n = 0;
  const JvmInfo* last = nullptr;
  for (const JvmInfo* cur = head; cur != nullptr; cur = cur->next) {
    std::ptrdiff_t slot = cur - table;
    if (slot < 0 || slot >= kAgentsPerKind) return -1;
    if (++seen[slot] > 1) return -1;  // on two lists, or a cycle
    last = cur;
    ++n;
  }
  // For an empty list last stays null and matches the null tail.
  if (last != tail) return -1;
  return n;
}

}  // namespace

void registry_init() {
  MutexLock hold(registry_lock);
  init_kind(jvminfo_base, java_agents, 0);
  init_kind(dbinfo_base, db_agents, 1);
  active_num_jvm.store(0);
}

JvmInfo* java_slot(int slot) {
  if (slot < 0 || slot >= kAgentsPerKind) return nullptr;
  return &jvminfo_base[slot];
}

JvmInfo* take_free_record(AgentLists& lists) {
  JvmInfo* rec = lists.free_list_start;
  if (rec == nullptr) return nullptr;
  // Read the successor before append_active, which overwrites rec->next.
  lists.free_list_start = rec->next;
  if (lists.free_list_start == nullptr) lists.free_list = nullptr;
  --lists.free_list_num;
  rec->next = nullptr;
  append_active(lists, rec);
  return rec;
}

void append_active(AgentLists& lists, JvmInfo* rec) {
  append_to(lists.active_list_start, lists.active_list, rec);
}

void append_non_active(AgentLists& lists, JvmInfo* rec) {
  append_to(lists.non_active_list_start, lists.non_active_list, rec);
}

bool unlink_non_active(AgentLists& lists, JvmInfo* rec) {
  return unlink_from(lists.non_active_list_start, lists.non_active_list, rec);
}

bool unlink_active(AgentLists& lists, JvmInfo* rec) {
  return unlink_from(lists.active_list_start, lists.active_list, rec);
}

bool recycle_oldest_non_active(AgentLists& lists) {
  // Appends go to the tail, so the head is the record that has waited longest.
  JvmInfo* rec = lists.non_active_list_start;
  if (rec == nullptr) return false;
  unlink_from(lists.non_active_list_start, lists.non_active_list, rec);
  append_to(lists.free_list_start, lists.free_list, rec);
  return true;
}

JvmInfo* find_by_identity(JvmInfo* head, const char* agentId, const char* hostName) {
  for (JvmInfo* cur = head; cur != nullptr; cur = cur->next) {
    if (std::strcmp(cur->agentId, agentId) == 0 && std::strcmp(cur->hostName, hostName) == 0)
      return cur;
  }
  return nullptr;
}

bool list_contains(const JvmInfo* head, const JvmInfo* rec) {
  for (const JvmInfo* cur = head; cur != nullptr; cur = cur->next)
    if (cur == rec) return true;
  return false;
}

const char* check_registry_invariants(int isDb) {
  const JvmInfo* table = table_of_kind(isDb);
  const AgentLists& l = lists_of_kind(isDb);
  // Shared by the three walks, so a record met on the free list and again on the active list
  // reaches 2 and fails the second walk.
  int seen[kAgentsPerKind] = {};
  int nfree = walk_list(l.free_list_start, l.free_list, table, seen);
  if (nfree < 0) return "free list malformed";
  int nact = walk_list(l.active_list_start, l.active_list, table, seen);
  if (nact < 0) return "active list malformed";
  int nnon = walk_list(l.non_active_list_start, l.non_active_list, table, seen);
  if (nnon < 0) return "non-active list malformed";
  // Duplicates were rejected above, so a sum of 256 proves that each record was met exactly once.
  if (nfree + nact + nnon != kAgentsPerKind) return "a record is on no list";
  // Only an excess is an error: recycling adds a record without raising the count, so 256 takes
  // and one recycle leave a count of 0 with one record free.
  if (nfree < l.free_list_num) return "free count above the free list length";
  return nullptr;
}

}  // namespace velmira::registry
