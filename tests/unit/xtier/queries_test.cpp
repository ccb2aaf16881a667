// The cross-tier queries against simulated agents on loopback: the
// requests pids2ports sends, the agent it chooses, the cache it fills, and
// the lookups in both directions.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "tests/unit/dispatch/agents_fixture.h"
#include "velmira/common/console_messages.h"
#include "velmira/dispatch/client_ports.h"
#include "velmira/xtier/xcache.h"
#include "velmira/xtier/xtier_queries.h"

namespace velmira::testing {
namespace {

// Drives pids2ports against simulated agents and checks the request text, the messages on stderr
// and what the cache answers afterwards. The spids of a session list go out in the request, the
// agent answers with pairs of spid and client port, and sessions with a port are cached.
// findSID4portincache then leads from port to session, and getThreadInfo from session to a
// harvested client port. A list is a count followed by instance, sid, audsid and spid for each
// session, so the first one here is 1,11,501,2301.
constexpr char kList[] = "3,1,11,501,2301,1,12,502,2302,2,13,503,2303,";

class XtierQueries : public AgentsFixture {
 protected:
  void SetUp() override {
    AgentsFixture::SetUp();
    // The cache outlives a test, and a session left in it would be missing from the next test's
    // request.
    xtier::init_cache();
    yolxtierloglevel.store(0);
  }
  void TearDown() override {
    yolloglevel.store(0);
    yolxtierloglevel.store(0);
    AgentsFixture::TearDown();
  }

  // An agent registered from 127.0.0.1 under user, answering answer.
  registry::JvmInfo* agent_on_db_host(int isDb, const char* user, const std::string& answer,
                            const std::string& id) {
    AgentSetup s;
    s.isDb = isDb;
    s.agentId = id;
    s.behaviour.answer = answer;
    registry::JvmInfo* rec = connect(s);
    // The record is already registered at this point, so its host and user are replaced under the
    // registry's lock.
    velmira::MutexLock hold(registry::registry_lock);
    copy_text(rec->ipAddress, "127.0.0.1");
    copy_text(rec->userName, user);
    return rec;
  }

  static std::string pids2ports_messages(const char* list, const char* db_host = "127.0.0.1",
                                         const char* cl_host = "127.0.0.1",
                                         const char* port = "6200", int index = -1) {
    ::testing::internal::CaptureStderr();
    // The wanted user is fixed to dbuser, so a test makes an agent unsuitable by registering it
    // under another name.
    xtier::pids2ports("db1:6200:ORCL", db_host, port, cl_host, list, "dbuser", index);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(XtierQueries, AsksTheDbAgentOnceForEachNewSession) {
  agent_on_db_host(1, "dbuser", "2301,40112,2303,40118,|", "9001");
  EXPECT_EQ(pids2ports_messages(kList), "");
  ASSERT_TRUE(agent(0).wait_requests(1, 2000));
  EXPECT_EQ(agent(0).requests().back(), "4|xtier01|6200|127.0.0.1|2301,2302,2303,|");
  // The answer pairs spid 2301 with port 40112, and kList has 2301 as instance 1, sid 11, hence
  // 1,11.
  EXPECT_EQ(xtier::findSID4portincache("db1:6200:ORCL", "127.0.0.1", "40112"), "1,11");
  EXPECT_EQ(xtier::findSID4portincache("db1:6200:ORCL", "localhost", "40118"), "2,13");
  EXPECT_EQ(xtier::findSID4portincache("db1:6200:ORCL", "127.0.0.1", "40113"), "");
  EXPECT_EQ(xtier::findSID4portincache("db2", "127.0.0.1", "40112"), "");

  // Known sessions with the same audsid and spid are not asked for again;
  // a session whose audsid changed is.
  pids2ports_messages("3,1,11,501,2301,1,12,502,2302,2,13,999,2303,");
  ASSERT_TRUE(agent(0).wait_requests(2, 2000));
  // 2301 is cached and unchanged, so it is left out. 2302 got no port in the first answer and so
  // was never cached, and 2303 now has audsid 999 instead of 503.
  EXPECT_EQ(agent(0).requests().back(), "4|xtier01|6200|127.0.0.1|2302,2303,|");
}

TEST_F(XtierQueries, AllSessionsKnownSendsAnEmptyList) {
  agent_on_db_host(1, "dbuser", "2301,40112,|", "9001");
  pids2ports_messages("1,1,11,501,2301,");
  agent(0).set_behaviour([] {
    agentsim::Behaviour b;
    b.answer = "|";
    return b;
  }());
  // Raised only after the first call, so that the captured text belongs to the second.
  yolxtierloglevel.store(4);
  EXPECT_EQ(pids2ports_messages("1,1,11,501,2301,"), "YOL DB Agent Returned NULL Data\n");
  // The request is sent even with no spid to ask for; its list field is just empty.
  EXPECT_EQ(agent(0).requests().back(), "4|xtier01|6200|127.0.0.1||");
}

TEST_F(XtierQueries, PrefersDbAgentsThenJavaAgentsAndChoosesAgainAfterAFailure) {
  agent_on_db_host(1, "someoneelse", "2301,40001,|", "9001");
  // Each agent answers with a port of its own, so the port found in the cache tells which one was
  // used.
  agent_on_db_host(0, "dbuser", "2301,40002,|", "7001");
  yolxtierloglevel.store(6);
  std::string err = pids2ports_messages("1,1,11,501,2301,");
  EXPECT_NE(err.find("Skipping [127.0.0.1],[someoneelse] <> [127.0.0.1][dbuser]\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("No DB Agent on DB Host 127.0.0.1\nLooking for a Yol Agent on DB Host 127.0.0.1\n"),
            std::string::npos) << err;
  EXPECT_EQ(xtier::findSID4portincache("db1:6200:ORCL", "127.0.0.1", "40002"), "1,11");
  EXPECT_TRUE(agent(0).requests().size() <= 1);  // at most the rules push, no xtier01

  // A matching DB agent that has gone away is removed, and the Java agent
  // answers instead.
  registry::JvmInfo* dead = agent_on_db_host(1, "dbuser", "2302,40003,|", "9002");
  // The record stays registered after the stop, so pids2ports still chooses this agent and learns
  // that it is gone only when it tries to use it.
  agent(2).stop();
  yolxtierloglevel.store(0);
  yolloglevel.store(3);
  err = pids2ports_messages("1,1,12,502,2302,");
  EXPECT_NE(err.find("Yol Console: DB Agent " + std::to_string(registry::global_agent_index(*dead)) +
                     " is not active.\n"), std::string::npos) << err;
  // The Java agent repeats its answer for 2301 although 2302 was asked for, so this shows that the
  // entry from the first call is still there; the request checked next shows who was asked.
  EXPECT_NE(xtier::findSID4portincache("db1:6200:ORCL", "127.0.0.1", "40002"), "");
  EXPECT_EQ(agent(1).requests().back(), "4|xtier01|6200|127.0.0.1|2302,|");
}

TEST_F(XtierQueries, NoAgentOnTheDbHost) {
  yolxtierloglevel.store(4);
  EXPECT_EQ(pids2ports_messages(kList),
            "No DB Agent on DB Host 127.0.0.1\nLooking for a Yol Agent on DB Host 127.0.0.1\n"
            "No Yol Agent on DB Host 127.0.0.1\n");
}

TEST_F(XtierQueries, ErrorCasesInsertNothing) {
  struct Case {
    std::string answer;
    const char* db_host;
    const char* cl_host;
    const char* port;
    std::string message;
  };
  // No log level is raised in this test, so these messages must appear even with yolxtierloglevel
  // at 0.
  const Case cases[] = {
      {"Request TIMED OUT\x1F", "127.0.0.1", "127.0.0.1", "6200", "Error 42 getting DB info\n"},
      {"Unable to complete Request, Try Again\x1F", "127.0.0.1", "127.0.0.1", "6200",
       "DB Agent: Unable to complete Request\n"},
      {"2301,40112,|", "no-such-host.invalid", "127.0.0.1", "6200",
       "Invalid DB Host no-such-host.invalid\n"},
      {"2301,40112,|", "127.0.0.1", "no-such-host.invalid", "6200",
       "Invalid Cl Host no-such-host.invalid\n"},
      {"2301,40112,|", "127.0.0.1", "127.0.0.1", "6200|x", "pids2ports: Invalid DB Port 6200|x\n"},
  };
  for (const Case& c : cases) {
    xtier::init_cache();
    agent_on_db_host(1, "dbuser", c.answer, "9001");
    EXPECT_EQ(pids2ports_messages(kList, c.db_host, c.cl_host, c.port), c.message) << c.answer;
    EXPECT_EQ(xtier::xcache_count(), 0u) << c.answer;
    // Each case connects one more agent, so the last is the one just used.
    agent(agents_.size() - 1).stop();
    velmira::MutexLock hold(registry::registry_lock);
    registry::JvmInfo* rec = registry::db_agents.active_list_start;
    // Empties the active list so that the next case can only choose its own agent. The head is
    // read again after each move, because unlinking changes it.
    while (rec != nullptr) {
      registry::unlink_active(registry::db_agents, rec);
      registry::append_non_active(registry::db_agents, rec);
      rec = registry::db_agents.active_list_start;
    }
  }
}

TEST_F(XtierQueries, FindOnAnEmptyCacheResolvesNothing) {
  ::testing::internal::CaptureStderr();
  // This host cannot be resolved, so silence on stderr is the sign that the empty cache answered
  // without looking it up.
  EXPECT_EQ(xtier::findSID4portincache("db1", "no-such-host.invalid", "40000"), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(XtierQueries, ThreadInfoFindsTheSessionUnderAnyListedHost) {
  agent_on_db_host(1, "dbuser", "2301,40112,2302,40113,|", "9001");
  xtier::pids2ports("(CONNECT_DATA=(SERVICE_NAME=Sales))", "127.0.0.1", "6200", "127.0.0.1", kList,
             "dbuser", -1);
  // kList has three sessions, but the answer gives ports for 2301 and 2302 only.
  ASSERT_EQ(xtier::xcache_count(), 2u);
  // The digits are joined with + because, written straight after \x1D in the same literal, they
  // would be read as part of the escape.
  std::string answer = std::string("\x1Cx\x1Dy\x1D") + "40112" + "\x1Cx\x1Dy\x1D" + "40999";
  dispatch::harvest_client_ports(answer.c_str(), "javahost", "7001", 3);

  // The names match in any case, and one matching host anywhere in the list is enough. The result
  // is the host, port and index given to the harvest, then the session's client port.
  EXPECT_EQ(xtier::getThreadInfo(1, 11, 501, "SALES,,10.0.0.1,127.0.0.1,10.0.0.2,"),
            std::optional<std::string>("javahost,7001,3,40112"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xtier::getThreadInfo(1, 11, 777, "sales,,127.0.0.1,"), std::nullopt);
  // Session 12 is cached with port 40113, but only 40112 and 40999 were harvested, hence the 0 in
  // the message.
  EXPECT_EQ(xtier::getThreadInfo(1, 12, 502, "sales,,127.0.0.1,"), std::nullopt);
  EXPECT_EQ(xtier::getThreadInfo(1, 11, 501, "sales,,10.0.0.1,10.0.0.2,"), std::nullopt);
  // Without the comma-separated fields the call gives up silently, so four failing calls leave
  // three messages.
  EXPECT_EQ(xtier::getThreadInfo(1, 11, 501, "sales"), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "xtier audsid Match Failure [501] != [777]\n"
            "xtier ID Match Failure [0] != [40113]\n"
            "xtier cache search for [sales  10.0.0.1,10.0.0.2,] [1] [11] failed\n");
}

TEST(Name4ip, OfficialNameOrTheArgument) {
  // Relies on the machine's resolver giving localhost as the official name of 127.0.0.1.
  EXPECT_EQ(xtier::name4ip("127.0.0.1"), "localhost");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xtier::name4ip("no-such-host.invalid"), "no-such-host.invalid");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "YOL Console.name4ip:gethostbyname(1) failed for Host no-such-host.invalid\n");
}

}  // namespace
}  // namespace velmira::testing
