/*
 * Exercises the registry's lists of agent records, one set per kind (0 for Java, 1 for databases),
 * through the list functions themselves. A record is taken from the free list onto the active one,
 * moved to the non-active list on removal, and from there either restored or recycled to the free
 * list. The tests hold registry_lock around these calls and check heads, tails, counts and
 * check_registry_invariants. The hand-written cases fix the edges; the last test replays random
 * steps against a model.
 */
#include "velmira/registry/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "base/bounded_text.h"
#include "tests/unit/support/registry_lists.h"

namespace velmira::testing {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // The tables and lists are globals that outlive a test, so without this reset the slot numbers
  // and counts expected below would depend on which test ran before.
  void SetUp() override { registry::registry_init(); }
};

TEST_F(RegistryTest, InitLinksEveryRecordFreeInSlotOrder) {
  for (int kind = 0; kind < 2; ++kind) {
    registry::AgentLists& l = registry::lists_of_kind(kind);
    // Taken inside the loop body, so it is released before the next kind locks again.
    velmira::MutexLock hold(registry::registry_lock);
    EXPECT_EQ(registry::check_registry_invariants(kind), nullptr);
    EXPECT_EQ(l.free_list_num, 256);
    EXPECT_EQ(l.free_list_start, &registry::table_of_kind(kind)[0]);
    // free_list_start is the head and free_list the tail, so slot 255 is the last record and has
    // no successor. The active and non-active pairs follow the same naming.
    EXPECT_EQ(l.free_list, &registry::table_of_kind(kind)[255]);
    EXPECT_EQ(l.free_list->next, nullptr);
    EXPECT_EQ(l.active_list_start, nullptr);
    EXPECT_EQ(l.active_list, nullptr);
    EXPECT_EQ(l.non_active_list_start, nullptr);
    EXPECT_EQ(l.non_active_list, nullptr);
  }
}

TEST_F(RegistryTest, FirstAgentsGetSlotsInOrderAndDbIndexIsOffset) {
  velmira::MutexLock hold(registry::registry_lock);
  for (int i = 0; i < 3; ++i) {
    registry::JvmInfo* r = registry::take_free_record(registry::java_agents);
    ASSERT_NE(r, nullptr);
    // The caller sets the id, from the record's position in its own table; a database record in
    // slot 0 therefore has id 0 just like the first Java record.
    r->id = static_cast<int>(r - registry::jvminfo_base);
    EXPECT_EQ(r->id, i);
    EXPECT_EQ(registry::global_agent_index(*r), i);
  }
  registry::JvmInfo* db = registry::take_free_record(registry::db_agents);
  db->id = static_cast<int>(db - registry::dbinfo_base);
  EXPECT_EQ(db->id, 0);
  // The global index tells the kinds apart: Java slots keep 0 to 255 and database slots follow, so
  // database slot 0 becomes 256.
  EXPECT_EQ(registry::global_agent_index(*db), 256);
  EXPECT_EQ(registry::java_agents.free_list_num, 253);
  EXPECT_EQ(registry::db_agents.free_list_num, 255);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
  EXPECT_EQ(registry::check_registry_invariants(1), nullptr);
}

TEST_F(RegistryTest, FreePoolExhaustsAfter256PerKind) {
  velmira::MutexLock hold(registry::registry_lock);
  for (int i = 0; i < 256; ++i) ASSERT_NE(registry::take_free_record(registry::java_agents), nullptr);
  EXPECT_EQ(registry::take_free_record(registry::java_agents), nullptr);
  // Both ends must be cleared when the last record goes. A stale tail would make a later recycled
  // record hang behind one that is no longer free.
  EXPECT_EQ(registry::java_agents.free_list_start, nullptr);
  EXPECT_EQ(registry::java_agents.free_list, nullptr);
  // The kinds have separate pools, so running out of Java records leaves database registration
  // working.
  EXPECT_NE(registry::take_free_record(registry::db_agents), nullptr);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

TEST_F(RegistryTest, UnlinkingTheOnlyOrTheTailRecordFixesHeadAndTail) {
  velmira::MutexLock hold(registry::registry_lock);
  // Taking a record also appends it to the active list, which is why unlink_active succeeds below
  // without any append_active first.
  registry::JvmInfo* a = registry::take_free_record(registry::java_agents);
  registry::JvmInfo* b = registry::take_free_record(registry::java_agents);
  registry::JvmInfo* c = registry::take_free_record(registry::java_agents);
  for (registry::JvmInfo* r : {a, b, c}) {
    // A record has a single next link for whichever list it is on, so it must leave one list
    // before it is appended to another.
    ASSERT_TRUE(registry::unlink_active(registry::java_agents, r));
    registry::append_non_active(registry::java_agents, r);
  }
  // Tail: the predecessor becomes the tail with a null next.
  ASSERT_TRUE(registry::unlink_non_active(registry::java_agents, c));
  EXPECT_EQ(registry::java_agents.non_active_list, b);
  EXPECT_EQ(b->next, nullptr);
  registry::append_active(registry::java_agents, c);
  // Head, then the only record: both pointers end up null.
  ASSERT_TRUE(registry::unlink_non_active(registry::java_agents, a));
  EXPECT_EQ(registry::java_agents.non_active_list_start, b);
  ASSERT_TRUE(registry::unlink_non_active(registry::java_agents, b));
  EXPECT_EQ(registry::java_agents.non_active_list_start, nullptr);
  EXPECT_EQ(registry::java_agents.non_active_list, nullptr);
  // The list is empty by now and b is on no list: the unlink reports false instead of touching the
  // ends.
  EXPECT_FALSE(registry::unlink_non_active(registry::java_agents, b));
  // Found without the registry prefix by argument-dependent lookup, since its arguments are
  // registry types.
  append_active(registry::java_agents, a);
  registry::append_active(registry::java_agents, b);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

TEST_F(RegistryTest, FindByIdentityNeedsBothTexts) {
  velmira::MutexLock hold(registry::registry_lock);
  registry::JvmInfo* a = registry::take_free_record(registry::java_agents);
  registry::JvmInfo* b = registry::take_free_record(registry::java_agents);
  copy_text(a->agentId, "8080");
  copy_text(a->hostName, "alpha");
  copy_text(b->agentId, "8080");
  copy_text(b->hostName, "beta");
  EXPECT_EQ(registry::find_by_identity(registry::java_agents.active_list_start, "8080", "beta"), b);
  EXPECT_EQ(registry::find_by_identity(registry::java_agents.active_list_start, "8080", "gamma"), nullptr);
  // "808" is only a prefix of the stored "8080", so a comparison that stopped at the shorter text
  // would wrongly find a.
  EXPECT_EQ(registry::find_by_identity(registry::java_agents.active_list_start, "808", "alpha"), nullptr);
}

// A random sequence of the list operations, checked after every step
// against a model made of three double-ended queues.
TEST_F(RegistryTest, RandomOperationsMatchAModel) {
  // The fixed seed gives the same steps on every run, so a failing step number can be reproduced.
  // The generator runs on across both kinds, which therefore see different sequences.
  std::mt19937 rng(20261220);
  for (int kind = 0; kind < 2; ++kind) {
    registry::AgentLists& l = registry::lists_of_kind(kind);
    registry::JvmInfo* table = registry::table_of_kind(kind);
    std::deque<int> mfree, mactive, mnon;
    // Kept apart from mfree.size() because recycling returns a slot without raising the count:
    // after three takes and one recycle the list holds 254 records while the count says 253.
    int mcount = 256;
    for (int i = 0; i < 256; ++i) mfree.push_back(i);
    velmira::MutexLock hold(registry::registry_lock);
    for (int step = 0; step < 20000; ++step) {
      int op = static_cast<int>(rng() % 5);
      if (op == 0) {  // take a free record
        registry::JvmInfo* r = registry::take_free_record(l);
        // The count may lag behind the list after recycling; the list decides.
        if (mfree.empty()) {
          ASSERT_EQ(r, nullptr);
        }
        if (r != nullptr) {
          ASSERT_FALSE(mfree.empty());
          ASSERT_EQ(r - table, mfree.front());
          mfree.pop_front();
          mactive.push_back(static_cast<int>(r - table));
          --mcount;
        }
      } else if (op == 1 && !mactive.empty()) {  // remove an agent
        // A random member rather than the front, so that heads, tails and middle records all get
        // unlinked.
        std::size_t k = rng() % mactive.size();
        int s = mactive[k];
        ASSERT_TRUE(registry::unlink_active(l, &table[s]));
        registry::append_non_active(l, &table[s]);
        mactive.erase(mactive.begin() + static_cast<long>(k));
        mnon.push_back(s);
      } else if (op == 2 && !mnon.empty()) {  // restore
        std::size_t k = rng() % mnon.size();
        int s = mnon[k];
        ASSERT_TRUE(registry::unlink_non_active(l, &table[s]));
        registry::append_active(l, &table[s]);
        mnon.erase(mnon.begin() + static_cast<long>(k));
        mactive.push_back(s);
      } else if (op == 3) {  // recycle
        bool moved = registry::recycle_oldest_non_active(l);
        // Recycling succeeds exactly when a non-active record exists, and the one moved is the
        // front, the record removed longest ago.
        ASSERT_EQ(moved, !mnon.empty());
        if (moved) {
          mfree.push_back(mnon.front());
          mnon.pop_front();
        }
      } else if (op == 4 && !mactive.empty()) {  // failed unlink of a non-member
        // An active record is not on the non-active list. The comparisons below also show that the
        // refused call changed nothing.
        ASSERT_FALSE(registry::unlink_non_active(l, &table[mactive.front()]));
      }
      // Compared as sequences from the head, so a wrong order fails as well as a lost or doubled
      // record.
      ASSERT_EQ(slots_of(l.free_list_start, table), std::vector<int>(mfree.begin(), mfree.end()));
      ASSERT_EQ(slots_of(l.active_list_start, table), std::vector<int>(mactive.begin(), mactive.end()));
      ASSERT_EQ(slots_of(l.non_active_list_start, table), std::vector<int>(mnon.begin(), mnon.end()));
      ASSERT_EQ(l.free_list_num, mcount);
      ASSERT_EQ(registry::check_registry_invariants(kind), nullptr) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace velmira::testing
