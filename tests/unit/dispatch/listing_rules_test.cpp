// The "showjvm" listing, the rules push and updateJVM against simulated
// agents.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agents_fixture.h"
#include "velmira/channel/agent_access.h"
#include "velmira/channel/get_info.h"
#include "velmira/dispatch/active_rules.h"
#include "velmira/dispatch/update_jvm.h"

namespace velmira::testing {
namespace {

// Compares listings byte for byte with lines built by ok_line() and failed_line(), and checks
// which requests each simulated agent received. ListingTest starts every test with the same four
// agents, one of which drops its connection when probed, so the tests can follow a lost agent from
// its line in the listing to the non-active list and the recorder's deletes(). RulesAndUpdateTest
// connects its own agents and checks what the rules push and updateJVM() store, send and return.
// Java agents are connected before any DB agent, so their index in agent() is also their registry
// slot.
const std::string kListHead = "Request\x1Eshowjvm\x1D^\x1D^\x1D^\x1FJVM Activity\x1E";

// One listing line of an agent that answered the probe with "OK" US (the
// US becomes a blank).
std::string ok_line(int id, const std::string& pool, int javaId, const std::string& agentId,
                    char last) {
  // For slot 0 this gives 0, p1, 11, simhost, Linux, Simvendor, 1.0, 7001 and "OK ", parted by GS,
  // then the end mark: RS when another line follows, US after the last.
  return std::to_string(id) + "\x1D" + pool + "\x1D" + std::to_string(javaId) + "\x1D" +
         AgentsFixture::header("simhost", agentId) + "\x1D" "OK " + last;
}

// The identification still comes from the record, so a lost agent is named in full. The fixed text
// takes the place of the answer, with no blank before the end mark.
std::string failed_line(int id, const std::string& pool, int javaId, const std::string& agentId,
                        char last) {
  return std::to_string(id) + "\x1D" + pool + "\x1D" + std::to_string(javaId) + "\x1D" +
         AgentsFixture::header("simhost", agentId) + "\x1D" + channel::JVM_Not_Active + last;
}

class ListingTest : public AgentsFixture {
 protected:
  // Agents 7001 (pool p1), 7002 (p2, fails when probed), 7003 (p1), and a DB
  // agent that must never be probed.
  void SetUp() override {
    AgentsFixture::SetUp();
    AgentSetup a;
    a.pool = "p1";
    // The numbers 11 to 13 differ from the slots 0 to 2, so a listing that mixed up the two would
    // not match.
    a.javaJvmId = 11;
    connect(a);
    AgentSetup b;
    b.agentId = "7002";
    b.pool = "p2";
    b.javaJvmId = 12;
    b.behaviour.mode = agentsim::Mode::kCloseMidAnswer;
    connect(b);
    AgentSetup c;
    c.agentId = "7003";
    c.pool = "p1";
    c.javaJvmId = 13;
    connect(c);
    AgentSetup db;
    db.agentId = "9001";
    db.isDb = 1;
    // The DB agent shares pool p1 with two Java agents, so the pool filter alone would not keep it
    // out of a listing.
    db.pool = "p1";
    connect(db);
  }

  void expect_probed(std::size_t agent_index, const char* request) {
    // The wait gives the agent time to record the request. Comparing the whole vector then also
    // catches a second probe that has arrived by that time.
    ASSERT_TRUE(agent(agent_index).wait_requests(1, 2000));
    EXPECT_EQ(agent(agent_index).requests(), std::vector<std::string>{request});
  }
};

TEST_F(ListingTest, AllListsEveryJavaAgentAndRemovesTheFailedOnesAfterTheWalk) {
  std::string text;
  // The code is 0 although one agent fails; only the single mode below reports a failed agent in
  // its code.
  EXPECT_EQ(call_yolreq({"showjvm", nullptr, nullptr, nullptr, "All"}, &text), 0);
  EXPECT_EQ(text, kListHead + ok_line(0, "p1", 11, "7001", '\x1E') +
                      failed_line(1, "p2", 12, "7002", '\x1E') + ok_line(2, "p1", 13, "7003", '\x1F'));
  expect_probed(0, "2|showyol|64");
  expect_probed(2, "2|showyol|64");
  EXPECT_TRUE(agent(3).requests().empty());
  EXPECT_EQ(recorder_.host.deletes(), std::vector<int>{1});
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::java_agents.non_active_list_start, &registry::jvminfo_base[1]);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

// An agent removed by another request after the walk took its copy of the
// active list is listed as not active; its loss is counted and reported to
// Java once, by the request that saw it.
TEST_F(ListingTest, AnAgentRemovedDuringTheWalkIsRemovedOnce) {
  registry::JvmInfo* gone = &registry::jvminfo_base[1];
  const int before = registry::active_num_jvm.load();
  // Holding slot 1 stops the listing at its second agent, after it has copied the list and probed
  // the first. The removal below therefore falls between the copy and that agent's turn.
  channel::get_exclusive_jvm_access(gone, "holder");
  std::string text;
  int code = -1;
  std::thread listing([&] { code = call_yolreq({"showjvm", nullptr, nullptr, nullptr, "All"}, &text); });
  // The first agent's probe comes after the copy of the list.
  ASSERT_TRUE(agent(0).wait_requests(1, 5000));
  char req[64] = "1|showstack|256";
  std::unique_ptr<char[]> ans(new char[1024]);
  // The agent closes in the middle of its answer, so this call fails and this thread is the one
  // that saw the loss.
  EXPECT_EQ(channel::get_info(gone, req, ans.get(), 0, 1024), 1);
  channel::delete_jvm(gone);
  // The release comes after delete_jvm(), so the waiting listing finds the agent already removed
  // when it gets access.
  channel::release_jvm_lock(gone);
  listing.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, kListHead + ok_line(0, "p1", 11, "7001", '\x1E') +
                      failed_line(1, "p2", 12, "7002", '\x1E') + ok_line(2, "p1", 13, "7003", '\x1F'));
  // The one request is the holder's own: the listing sent this agent no probe.
  EXPECT_EQ(agent(1).requests(), std::vector<std::string>{"1|showstack|256"});
  EXPECT_EQ(recorder_.host.deletes(), std::vector<int>{1});
  EXPECT_EQ(registry::active_num_jvm.load(), before - 1);
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::java_agents.non_active_list_start, gone);
  // The record is alone on the non-active list, so it was not linked there a second time.
  EXPECT_EQ(gone->next, nullptr);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

TEST_F(ListingTest, PoolFilterListsThatPoolWithTheOptionsOverride) {
  std::string text;
  // The seventh argument replaces the leading 2 of the probe, as the request checked below shows.
  EXPECT_EQ(call_yolreq({"showjvm", nullptr, nullptr, nullptr, "p1", nullptr, "6"}, &text), 0);
  // A line ends with RS while its agent has a successor on the active list.
  EXPECT_EQ(text, kListHead + ok_line(0, "p1", 11, "7001", '\x1E') + ok_line(2, "p1", 13, "7003", '\x1F'));
  expect_probed(0, "6|showyol|64");
  EXPECT_TRUE(agent(1).requests().empty());
  EXPECT_TRUE(recorder_.host.deletes().empty());
}

TEST_F(ListingTest, SingleModeProbesTheSlotOfTheRegistryId) {
  std::string text;
  // No record has host or agent id "any", so the slot number alone selects the agent.
  EXPECT_EQ(call_yolreq({"showjvm", "any", "any", "2"}, &text), 0);
  EXPECT_EQ(text, kListHead + ok_line(2, "p1", 13, "7003", '\x1F'));
  EXPECT_TRUE(agent(0).requests().empty());

  EXPECT_EQ(call_yolreq({"showjvm", nullptr, nullptr, "1"}, &text), 128);
  EXPECT_EQ(text, kListHead + failed_line(1, "p2", 12, "7002", '\x1F'));
  EXPECT_EQ(recorder_.host.deletes(), std::vector<int>{1});

  EXPECT_EQ(call_yolreq({"showjvm", nullptr, nullptr, "300"}, &text), 128);
  // With no agent to describe, the line keeps the number asked for, an empty pool, Java id 0 and
  // the fixed text, without an identification header. The literal is split so that the 0 does not
  // become part of the escape.
  EXPECT_EQ(text, kListHead + "300\x1D\x1D" "0\x1D" + channel::JVM_Not_Active + "\x1F");

  // A slot never registered holds no agent: Java is told nothing, least of
  // all about slot 0, which a never-used record names.
  EXPECT_EQ(call_yolreq({"showjvm", nullptr, nullptr, "7"}, &text), 128);
  EXPECT_EQ(text, kListHead + "7\x1D\x1D" "0\x1D" + channel::JVM_Not_Active + "\x1F");
  EXPECT_EQ(recorder_.host.deletes(), std::vector<int>{1});
  velmira::MutexLock hold(registry::registry_lock);
  // Asking for an unused slot leaves its record as it was.
  EXPECT_EQ(registry::jvminfo_base[7].status, 0);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

class RulesAndUpdateTest : public AgentsFixture {};

TEST_F(RulesAndUpdateTest, RulesPushGoesOnPastAFailingFirstAgent) {
  AgentSetup bad;
  // The failing agent is connected first, so it is in slot 0. The push has to reach the other two
  // although this record moves to the non-active list.
  bad.behaviour.mode = agentsim::Mode::kCloseMidAnswer;
  connect(bad);
  AgentSetup b;
  b.agentId = "7002";
  connect(b);
  AgentSetup c;
  c.agentId = "7003";
  connect(c);
  AgentSetup db;
  db.isDb = 1;
  db.agentId = "9001";
  connect(db);

  dispatch::push_active_thread_rules("rule-1;rule-2");
  const std::string sent = "4|NoProcessing|activethreads|rule-1;rule-2";
  // The failing agent is included: it receives the request before it closes the connection.
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(agent(i).wait_requests(1, 2000)) << i;
    EXPECT_EQ(agent(i).requests(), std::vector<std::string>{sent}) << i;
  }
  EXPECT_TRUE(agent(3).requests().empty());
  EXPECT_EQ(recorder_.host.deletes(), std::vector<int>{0});
  char stored[1024];
  // The rules are stored even though one agent could not be told.
  settings::get_active_thread_rules(stored, sizeof stored);
  EXPECT_STREQ(stored, "rule-1;rule-2");
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::java_agents.active_list_start, &registry::jvminfo_base[1]);
  EXPECT_EQ(registry::java_agents.non_active_list_start, &registry::jvminfo_base[0]);
}

TEST_F(RulesAndUpdateTest, UpdateJvmCodesAndWhatEachChanges) {
  AgentSetup s;
  s.javaJvmId = 21;
  registry::JvmInfo* rec = connect(s);
  // Each text is one character too long. The calls with substr(1) pass the longest accepted
  // lengths: 63 for the pool, 511 for the name and 254 for the directory.
  std::string pool64(64, 'p'), name512(512, 'n'), dir255(255, 'd');
  auto fields = [&] {
    velmira::MutexLock hold(registry::registry_lock);
    return std::string(rec->poolName) + "/" + rec->jvmName + "/" + std::to_string(rec->logLevel);
  };

  // An unknown Java id also returns 0, so that code does not prove that a record was changed.
  EXPECT_EQ(dispatch::updateJVM(99, "q", 5, "/d", "m:1"), 0);
  EXPECT_EQ(fields(), "pool1//0");
  EXPECT_EQ(dispatch::updateJVM(21, pool64.c_str(), 5, "/d", "m:1"), 1);
  // The pool "q" is valid here but is not stored either: both lengths are checked before anything
  // is written.
  EXPECT_EQ(dispatch::updateJVM(21, "q", 5, "/d", name512.c_str()), 2);
  EXPECT_EQ(fields(), "pool1//0");
  // Same level, no directory: stored, nothing sent.
  EXPECT_EQ(dispatch::updateJVM(21, pool64.substr(1).c_str(), 0, "", name512.substr(1).c_str()), 0);
  EXPECT_EQ(fields(), pool64.substr(1) + "/" + name512.substr(1) + "/0");
  EXPECT_TRUE(agent(0).requests().empty());

  // Code 1 has a second meaning here. The directory is too long to send, but the pool, the name
  // and the level are already stored and the new level has gone to the agent.
  EXPECT_EQ(dispatch::updateJVM(21, "q", 3, dir255.c_str(), "m:1"), 1);
  EXPECT_EQ(fields(), "q/m:1/3");
  ASSERT_TRUE(agent(0).wait_requests(1, 2000));
  EXPECT_EQ(agent(0).requests(), std::vector<std::string>{"4|NoProcessing|yolloglevel|3"});

  // The level is already 3, so the directory is the only thing sent, as the agent's second
  // request.
  EXPECT_EQ(dispatch::updateJVM(21, "q", 3, dir255.substr(1).c_str(), "m:1"), 0);
  ASSERT_TRUE(agent(0).wait_requests(2, 2000));
  EXPECT_EQ(agent(0).requests().back(), "4|NoProcessing|yolheapdir|" + dir255.substr(1));
}

}  // namespace
}  // namespace velmira::testing
