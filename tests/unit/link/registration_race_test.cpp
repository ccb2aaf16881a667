// Agents registering one after another while other threads probe the slot
// that the next registration takes: every agent stays registered. Also run
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/link/listener_fixture.h"
#include "velmira/dispatch/request_args.h"
#include "velmira/dispatch/yolreq.h"

namespace velmira::testing {
namespace {

class RegistrationRaceTest : public ListenerFixture {};

int showjvm_single(int slot) {
  std::string id = std::to_string(slot);
  std::vector<const char*> args = {"showjvm", "", "", id.c_str()};
  args.resize(dispatch::kRequestArgCount, nullptr);
  dispatch::RequestResult result;
  return dispatch::yolreq(dispatch::read_request_args(args.data()), &result);
}

TEST_F(RegistrationRaceTest, ProbesOfTheNextSlotNeverDropARegisteringAgent) {
  constexpr int kAgents = 120;
  constexpr int kProbers = 4;
  start();
  // Each probe of a slot not yet registered prints its error line.
  ::testing::internal::CaptureStderr();
  std::atomic<bool> done{false};
  std::vector<std::thread> probers;
  for (int t = 0; t < kProbers; ++t) {
    probers.emplace_back([&] {
      // Java knows the agents of the slots below this one.
      while (!done.load()) showjvm_single(static_cast<int>(host_.connects().size()));
    });
  }
  for (int i = 0; i < kAgents; ++i) registered(agent_id(std::to_string(8000 + i)));
  done.store(true);
  for (auto& th : probers) th.join();
  std::string err = ::testing::internal::GetCapturedStderr();
  // A ThreadSanitizer build reports there as well.
  EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << err;

  EXPECT_EQ(host_.deletes(), std::vector<int>{});
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
  int active = 0;
  for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next, ++active) {
    EXPECT_EQ(r->status, 'A') << "slot " << r->id;
    EXPECT_NE(r->sock, 0) << "slot " << r->id;
    EXPECT_EQ(r->id, static_cast<int>(r - registry::jvminfo_base));
  }
  EXPECT_EQ(active, kAgents);
  EXPECT_EQ(registry::java_agents.non_active_list_start, nullptr);
}

}  // namespace
}  // namespace velmira::testing
