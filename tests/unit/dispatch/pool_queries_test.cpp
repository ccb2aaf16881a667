// Slot queries, lookups, the pool listing and the heap-dump queries.
#include "velmira/dispatch/pool_queries.h"

#include <gtest/gtest.h>

#include <string>

#include "registry_fixture.h"
#include "velmira/channel/agent_access.h"
#include "velmira/dispatch/heap_dump.h"
#include "velmira/registry/host_callbacks.h"

namespace velmira::testing {
namespace {

// Runs the slot queries, lookups, pool listing and heap-dump queries on records that add_agent
// puts straight into the registry, with no agent connected. SetUp calls registry_init, and the
// expected ids count on the first Java agent taking slot 0, the next slot 1 and so on. The first
// argument of add_agent picks the Java (0) or the DB (1) table. The last test runs the heap-dump
// queries from inside a host callback, while the agent's lock is held.
class PoolQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override { registry::registry_init(); }
};

TEST_F(PoolQueriesTest, SlotQueriesInAndOutOfRange) {
  AgentFields s;
  s.javaJvmId = 41;
  s.optimizationLevel = 2;
  add_agent(0, s);
  struct Case {
    int slot;
    std::string pool;
    int level;
    int javaId;
    // The optional tells "no value", given for a slot out of range, from the empty text of a slot
    // that was never used.
    std::optional<std::string> host;
    std::string ip;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {0, "poolA", 2, 41, "hostA", "10.0.0.1", "hostA:7001"},
      {255, "", 0, 0, "", "", ""},  // never used: empty texts, zero numbers
      {-1, "", -1, -1, std::nullopt, "0.0.0.0", std::nullopt},
      {256, "", -1, -1, std::nullopt, "0.0.0.0", std::nullopt},
      {300, "", -1, -1, std::nullopt, "0.0.0.0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    EXPECT_EQ(dispatch::getJvmPoolName(c.slot), c.pool);
    EXPECT_EQ(dispatch::getjvmOptimizationlevel(c.slot), c.level);
    EXPECT_EQ(dispatch::getYolJvmId(c.slot), c.javaId);
    EXPECT_EQ(dispatch::getYolJvmHostname(c.slot), c.host);
    EXPECT_EQ(dispatch::getJvmIP(c.slot), c.ip);
    EXPECT_EQ(dispatch::getJvmName(c.slot), c.name);
  }
}

TEST_F(PoolQueriesTest, GetJvmMatchesAddressAndLeadingDigitsOfThePort) {
  AgentFields a;
  a.rmiPort = 1099;
  add_agent(0, a);
  AgentFields b;
  b.host = "hostB";
  b.agentId = "7002";
  b.rmiPort = 2099;
  add_agent(0, b);
  // Both agents have the same address, so the port decides. It is compared with rmiPort, but
  // JVM_PORT in the result shows the agent id.
  EXPECT_EQ(dispatch::getJVM("10.0.0.1", "2099"), "JVM_ID=1&JVM_MACHINE=hostB&JVM_PORT=7002");
  // Reading stops at the first character that is no digit, so "1099abc" counts as 1099.
  EXPECT_EQ(dispatch::getJVM("10.0.0.1", "1099abc"), "JVM_ID=0&JVM_MACHINE=hostA&JVM_PORT=7001");
  EXPECT_EQ(dispatch::getJVM("10.0.0.2", "1099"), "");
  EXPECT_EQ(dispatch::getJVM("10.0.0.1", "3099"), "");
}

TEST_F(PoolQueriesTest, JvmIdFromActiveListByMachineAndPort) {
  AgentFields a;
  a.jvmName = "m1:8080";
  add_agent(0, a);
  AgentFields b;
  b.agentId = "7002";
  b.jvmName = "m2:8080";
  add_agent(0, b);
  // Machine and port are joined with a colon and compared with jvmName: "m2:8080" is found in slot
  // 1.
  EXPECT_EQ(dispatch::getJvmIdFromActiveList("m2", "8080"), "1");
  EXPECT_EQ(dispatch::getJvmIdFromActiveList("m3", "8080"), "");
  // 254 + 1 + 1 = 256 bytes are too many; 255 are fine.
  std::string m(254, 'm');
  EXPECT_EQ(dispatch::getJvmIdFromActiveList(m.c_str(), "1"), "");
  EXPECT_EQ(dispatch::getJvmIdFromActiveList(m.substr(1).c_str(), "1"), "");
}

TEST_F(PoolQueriesTest, CheckDorvatLooksAtRegisteredDbAgentsOnly) {
  AgentFields java;
  java.host = "dbhost";
  java.user = "dbowner";
  add_agent(0, java);
  // The Java agent has the same host and user and still does not count.
  EXPECT_EQ(dispatch::checkDorvat("dbhost", "dbowner"), 0);
  AgentFields db;
  db.host = "dbhost";
  db.user = "dbowner";
  add_agent(1, db);
  EXPECT_EQ(dispatch::checkDorvat("dbhost", "dbowner"), 1);
  EXPECT_EQ(dispatch::checkDorvat("dbhost", "grid"), 0);
  EXPECT_EQ(dispatch::checkDorvat("otherhost", "dbowner"), 0);
}

TEST_F(PoolQueriesTest, JvmsInPoolForZeroOneAndTwoAgents) {
  // A pool without agents gives the title closed by US, with no RS.
  EXPECT_EQ(dispatch::jvmsInPool("poolA"), "JVMs in Pool\x1F");
  AgentFields a;
  a.jvmName = "m1:1";
  add_agent(0, a);
  AgentFields other;
  other.agentId = "7009";
  other.pool = "poolB";
  // The agent of poolB takes slot 1, so hostB below gets slot 2. Its last column therefore shows
  // the slot and not the position in the listing.
  add_agent(0, other);
  EXPECT_EQ(dispatch::jvmsInPool("poolA"), "JVMs in Pool\x1EhostA\x1Dm1:1\x1D" "7001\x1D" "0\x1F");
  AgentFields b;
  b.host = "hostB";
  b.agentId = "7002";
  b.jvmName = "m2:2";
  add_agent(0, b);
  EXPECT_EQ(dispatch::jvmsInPool("poolA"),
            "JVMs in Pool\x1EhostA\x1Dm1:1\x1D" "7001\x1D" "0\x1EhostB\x1Dm2:2\x1D" "7002\x1D" "2\x1F");
  // Exact comparison, and DB agents are not Java agents.
  EXPECT_EQ(dispatch::jvmsInPool("poola"), "JVMs in Pool\x1F");
  add_agent(1, a);
  // This agent kept the default jvmName "hostA:7001" while its agent id is 7009, so the two
  // columns come from separate fields.
  EXPECT_EQ(dispatch::jvmsInPool("poolB"), "JVMs in Pool\x1EhostA\x1DhostA:7001\x1D" "7009\x1D" "1\x1F");
}

TEST_F(PoolQueriesTest, HeapDumpQueriesFollowTheState) {
  registry::JvmInfo* r = add_agent(0, AgentFields{});
  // Only state 1, a running dump, blocks another one; a dump that was merely requested (2) does
  // not.
  const struct {
    int state;
    const char* allow;
  } cases[] = {{0, "OK"}, {2, "OK"}, {1, dispatch::kPrevDumpRunning}};
  for (const auto& c : cases) {
    registry::store_heap_dump_state(*r, c.state);
    EXPECT_EQ(dispatch::isDumpingHeap(0), c.state);
    EXPECT_STREQ(dispatch::allowHeapDump(0), c.allow);
  }
  // Out of range, the heap-dump queries answer as for state 0, unlike the slot queries that give
  // -1.
  EXPECT_EQ(dispatch::isDumpingHeap(-1), 0);
  EXPECT_STREQ(dispatch::allowHeapDump(256), "OK");
}

// A console whose deleteAgent asks for the agent's heap-dump state runs that
// query on the thread that holds the agent's lock inside delete_jvm.
class QueryingHost final : public registry::HostCallbacks {
 public:
  Result inform_agent_connect(const registry::AgentConnectInfo&, std::string*) override {
    return Result::kNull;
  }
  bool delete_agent(int index) override {
    seen_state = dispatch::isDumpingHeap(index);
    seen_allow = dispatch::allowHeapDump(index);
    return true;
  }
  Result get_active_rules(std::string*) override { return Result::kNull; }
  // These starting values differ from the expected ones, so the test fails if the callback never
  // runs.
  int seen_state = -1;
  const char* seen_allow = nullptr;
};

TEST_F(PoolQueriesTest, HeapDumpQueriesFromDeleteAgentCallbackDoNotDeadlock) {
  registry::JvmInfo* r = add_agent(0, AgentFields{});
  registry::store_heap_dump_state(*r, 1);
  QueryingHost host;
  registry::set_host_callbacks(&host);
  channel::get_exclusive_jvm_access(r, "test");
  // delete_jvm runs with the agent's lock held and calls delete_agent on this same thread, so a
  // query that waited for that lock would never return.
  channel::delete_jvm(r);
  channel::release_jvm_lock(r);
  // The host is a local object, so it is unset before it goes out of scope.
  registry::set_host_callbacks(nullptr);
  EXPECT_EQ(host.seen_state, 1);  // Java is told before the state is cleared
  EXPECT_STREQ(host.seen_allow, dispatch::kPrevDumpRunning);
  EXPECT_EQ(dispatch::isDumpingHeap(0), 0);
}

}  // namespace
}  // namespace velmira::testing
