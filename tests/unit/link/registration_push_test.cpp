// The pushes a registration owes its agent leave the listener: an agent that
// does not answer them, or drips its answer, holds up no other registration;
// a request waits for them; a failed one removes the agent; a plan reaches
// only the connection it was made for. Plain TCP and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_wallets.h"
#include "tests/unit/link/listener_fixture.h"
#include "velmira/channel/agent_access.h"
#include "base/bounded_text.h"
#include "velmira/link/push_workers.h"

namespace velmira::testing {
namespace {

using Clock = std::chrono::steady_clock;
using securechannel::testing::test_wallets;

class RegistrationPushTest : public ListenerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void start_link() {
    if (GetParam()) use_test_wallets(test_wallets().password);
    if (::testing::Test::HasFatalFailure()) return;
    start();
  }

  static int request(int slot, const char* text) {
    char req[64];
    copy_text(req, text);
    std::vector<char> answer(4096);
    return channel::exchange_with_agent(&registry::jvminfo_base[slot], req, answer.data(), 0, answer.size());
  }

  // Waits until deleteAgent has named index; the time it was seen, or
  // nullopt after timeout_ms.
  std::optional<Clock::time_point> wait_removed(int index, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (std::size_t n = 1; Clock::now() < end; ++n) {
      for (int d : host_.deletes())
        if (d == index) return Clock::now();
      host_.wait_deletes(n, 20);
    }
    return std::nullopt;
  }

  static agentsim::Registration logging(const std::string& id) {
    agentsim::Registration r = agent_id(id);
    r.log_level = "1";
    return r;
  }
};

TEST_P(RegistrationPushTest, SilentAndDrippingAgentsHoldUpNoOtherRegistration) {
  timeout_ = 8;
  start_link();
  ::testing::internal::CaptureStderr();
  agentsim::Behaviour silent;
  silent.mode = agentsim::Mode::kSilent;
  agentsim::Behaviour drip;
  drip.mode = agentsim::Mode::kSlow;
  drip.chunk = 1;
  drip.chunk_pause_ms = 2000;  // its answer takes 18 s; each byte well within the time-out
  agentsim::Agent* quiet = connect(agent_id("silent"), silent);
  agentsim::Agent* dripping = connect(agent_id("drip"), drip);
  ASSERT_TRUE(quiet->wait_requests(1, 10000));
  ASSERT_TRUE(dripping->wait_requests(1, 10000));
  const auto drip_push = Clock::now();  // its deadline is 8 s from about here

  const auto t0 = Clock::now();
  agentsim::Agent* good = connect(agent_id("good"));
  ASSERT_TRUE(host_.wait_connects(3, 1000)) << "informAgentConnect held up";
  ASSERT_TRUE(wait_for_request(good, "|activethreads|", 1000)) << "the pushes held up";
  // Its pushes are answered: a request is answered after them.
  auto calls = host_.connects();
  EXPECT_EQ(request(calls[2].index, "1|showstack|256"), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(good->requests().back(), "1|showstack|256");

  std::optional<Clock::time_point> removed = wait_removed(calls[1].index, 15000);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(removed) << "the dripping agent outlived its deadline";
  EXPECT_GE(*removed - drip_push, std::chrono::milliseconds(7800));
  EXPECT_LE(*removed - drip_push, std::chrono::milliseconds(9500));
  EXPECT_TRUE(wait_removed(calls[0].index, 5000)) << "the silent agent stayed";
  EXPECT_NE(err.find("yoltimeout = [8]"), std::string::npos);
}

// Java has not answered yet: a request for the agent waits, and the agent
// hears its settings and rules before it.
TEST_P(RegistrationPushTest, RequestBeforeThePushesWaitsForThem) {
  start_link();
  host_.set_connect_answer("poolX|jvmX|11|3|/heap/dir");
  host_.hold_connects(true);
  agentsim::Agent* a = connect(logging("7001"));
  ASSERT_TRUE(host_.wait_connects(1, 10000));
  std::atomic<int> rc{-1};
  std::thread requester([&] { rc = request(0, "1|showstack|256"); });
  EXPECT_FALSE(a->wait_requests(1, 300)) << "a request reached the agent before its pushes";
  EXPECT_EQ(rc.load(), -1);
  host_.hold_connects(false);
  requester.join();
  EXPECT_EQ(rc.load(), 0);
  EXPECT_EQ(a->requests(),
            (std::vector<std::string>{"4|NoProcessing|yolloglevel|3", "4|NoProcessing|yolheapdir|/heap/dir",
                                      "4|NoProcessing|activethreads|rules-text", "1|showstack|256"}));
}

// The first push fails: the agent is removed and hears nothing more.
TEST_P(RegistrationPushTest, FailedPushRemovesTheAgent) {
  start_link();
  ::testing::internal::CaptureStderr();
  host_.set_connect_answer("poolX|jvmX|11|3|/heap/dir");
  agentsim::Behaviour b;
  b.mode = agentsim::Mode::kCloseMidAnswer;
  agentsim::Agent* a = connect(logging("7001"), b);
  ASSERT_TRUE(wait_removed(0, 10000));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(a->requests(), std::vector<std::string>{"4|NoProcessing|yolloglevel|3"});
  EXPECT_EQ(host_.deletes(), std::vector<int>{0});
  stop();  // the removal ends after Java is told; the workers have ended
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::jvminfo_base[0].sock, 0);
  EXPECT_EQ(registry::jvminfo_base[0].logLevel, 1) << "a failed setting is not stored";
  EXPECT_TRUE(list_contains(registry::java_agents.non_active_list_start, &registry::jvminfo_base[0]));
}

// A push in flight when the console stops is cut by the console's own
// closing of the connection: the agent is not reported removed.
TEST_P(RegistrationPushTest, PushCutByShutdownIsNoRemoval) {
  timeout_ = 8;
  start_link();
  agentsim::Behaviour silent;
  silent.mode = agentsim::Mode::kSilent;
  agentsim::Agent* a = connect(agent_id("silent"), silent);
  ASSERT_TRUE(a->wait_requests(1, 10000)) << "no push";
  const auto t0 = Clock::now();
  stop();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5)) << "the push held the shutdown";
  EXPECT_TRUE(host_.deletes().empty()) << host_.deletes().size() << " removed";
  EXPECT_TRUE(a->wait_closed(5000));
}

// Every push worker is held by an agent that does not answer, so the plan
// of the next agent waits in the queue; that agent registers again
// meanwhile. Its new connection hears the new plan only, once; the old
// connection hears nothing.
TEST_P(RegistrationPushTest, ReRegistrationReplacesAPlanNotYetSent) {
  timeout_ = 4;
  start_link();
  ::testing::internal::CaptureStderr();
  agentsim::Behaviour silent;
  silent.mode = agentsim::Mode::kSilent;
  std::vector<agentsim::Agent*> quiet;
  for (int i = 0; i < link::PushWorkers::kThreads; ++i)
    quiet.push_back(connect(agent_id("silent" + std::to_string(i)), silent));
  for (agentsim::Agent* q : quiet) ASSERT_TRUE(q->wait_requests(1, 10000));

  host_.set_connect_answer("p|j|11|3|/first");
  agentsim::Agent* first = connect(logging("x"));
  ASSERT_TRUE(host_.wait_connects(quiet.size() + 1, 10000));
  host_.set_connect_answer("p|j|11|4|/second");
  agentsim::Agent* second = connect(logging("x"));
  ASSERT_TRUE(host_.wait_connects(quiet.size() + 2, 10000));
  EXPECT_EQ(host_.connects().back().index, host_.connects()[quiet.size()].index) << "the same record";
  ASSERT_TRUE(wait_for_request(second, "|activethreads|", 15000));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(second->requests(),
            (std::vector<std::string>{"4|NoProcessing|yolloglevel|4", "4|NoProcessing|yolheapdir|/second",
                                      "4|NoProcessing|activethreads|rules-text"}));
  EXPECT_TRUE(first->requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Links, RegistrationPushTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Tls" : "Plain"); });

}  // namespace
}  // namespace velmira::testing
