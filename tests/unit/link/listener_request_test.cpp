// One request end to end over loopback: the listener takes a simulated
// agent's registration, and a request through yolreq reaches the agent and
// comes back wrapped. The Windows build runs this under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/link/listener_fixture.h"
#include "tests/unit/support/yolreq_call.h"

namespace velmira::testing {
namespace {

class ListenerRequestTest : public ListenerFixture {};

TEST_F(ListenerRequestTest, RegisteredAgentAnswersARequest) {
  start();
  agentsim::Behaviour b;
  b.answers_for = {{"|showstack|256", "thread dump of the simulated agent\x1f"}};
  agentsim::Agent* a = registered(agent_id("7001"), b);
  ASSERT_EQ(host_.connects().size(), 1u);
  const std::string host = host_.connects()[0].hostName;

  std::string text;
  EXPECT_EQ(call_yolreq({"thrinfo", host.c_str(), "7001", "0"}, &text), 0) << text;
  EXPECT_NE(text.find("thread dump of the simulated agent"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Request\x1e", 0), 0u) << text;
  EXPECT_TRUE(wait_for_request(a, "1|showstack|256"));

  // An agent that is not registered is not asked.
  EXPECT_EQ(call_yolreq({"thrinfo", host.c_str(), "7002", "0"}, &text), 32) << text;
}

}  // namespace
}  // namespace velmira::testing
