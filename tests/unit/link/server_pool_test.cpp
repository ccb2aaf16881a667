// Simulated agents served by a ServerPool against a real listener: many
// agents registered one after another, as agentsim and the fault suite do,
// each answer the first request on their link (the rules push sent right
// after registration) within the console's request time-out, over plain
// TCP and over TLS.
#include <mutex>
#include <string>
#include <vector>

#include "test_wallets.h"
#include "tests/unit/link/listener_fixture.h"
#include "velmira/channel/agent_access.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/settings.h"

namespace velmira::testing {
namespace {

using securechannel::testing::test_wallets;

class ServerPoolTest : public ListenerFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerPoolTest, EveryAgentAddedAfterRegistrationAnswersItsFirstRequest) {
  constexpr int kAgents = 200;
  constexpr int kAnswerBoundS = 1;  // the push's exchange time-out
  if (GetParam()) use_test_wallets(test_wallets().password);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  start();
  settings::yoltimeout.store(kAnswerBoundS);
  // As many threads as agentsim serves its agents with.
  serve_from_pool(4);
  ::testing::internal::CaptureStderr();
  std::vector<agentsim::Agent*> agents;
  for (int i = 0; i < kAgents; ++i) {
    agents.push_back(connect(agent_id("p" + std::to_string(i))));
    // A miss is reported below; the agents after it are not needed.
    if (::testing::Test::HasFailure() || !host_.deletes().empty()) break;
  }
  // A missed push fails its exchange at the time-out and removes the
  // agent; a request after it waits for the push's exchange to end (the
  // agent lock), so an answer to it shows that the push was answered.
  int missed = 0;
  std::string first_missed;
  std::vector<char> answer(1024);
  for (agentsim::Agent* a : agents) {
    const std::string& id = a->registration().agent_id;
    bool ok = a->wait_requests(1, (kAnswerBoundS + 10) * 1000) &&
              a->requests()[0].find("|activethreads|") != std::string::npos;
    registry::JvmInfo* rec = nullptr;
    {
      velmira::MutexLock hold(registry::registry_lock);
      for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next)
        if (id == r->agentId) rec = r;
    }
    char request[64] = "1|second|64";  // room for the terminator
    answer[0] = '\0';
    ok = ok && rec != nullptr &&
         channel::exchange_with_agent(rec, request, answer.data(), 0, answer.size()) == 0 &&
         std::string(answer.data()).find("OK") != std::string::npos;
    if (!ok && missed++ == 0) first_missed = id;
    if (missed > 0) break;
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(missed, 0) << "agent " << first_missed;
  EXPECT_EQ(agents.size(), static_cast<std::size_t>(kAgents));
  EXPECT_EQ(host_.connects().size(), agents.size());
  EXPECT_TRUE(host_.deletes().empty()) << host_.deletes().size() << " removed";
  EXPECT_EQ(err.find("yoltimeout"), std::string::npos) << err.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Links, ServerPoolTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace velmira::testing
