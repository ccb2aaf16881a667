// The registration push plans: made for one connection, sent once, waited
// for by the next holder of the agent lock.
#include "velmira/registry/push_plan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/bounded_text.h"
#include "velmira/registry/registry.h"

namespace velmira::registry {
namespace {

PushPlan plan_with(int level, const char* dir) {
  PushPlan p;
  p.set_log_level = true;
  p.log_level = level;
  copy_text(p.heap_dir, dir);
  return p;
}

class PushPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_init();
    clear_pushes(rec_);
  }
  JvmInfo* rec_ = &jvminfo_base[3];
};

// A plan goes only to the connection it was made for: a registration that
// replaced it, or a removal, leaves the old one unready for ever.
TEST_F(PushPlanTest, ReplacedOrClearedPlanIsNeverMadeReady) {
  PushPlan out;
  std::uint64_t first = await_host_pushes(rec_);
  std::uint64_t second = await_host_pushes(rec_);  // registered again meanwhile
  EXPECT_FALSE(make_pushes_ready(rec_, first, plan_with(1, "/first")));
  EXPECT_TRUE(make_pushes_ready(rec_, second, plan_with(2, "/second")));
  EXPECT_FALSE(make_pushes_ready(rec_, second, plan_with(3, "/again")));
  ASSERT_TRUE(take_pushes(rec_, &out, 0));
  EXPECT_EQ(out.log_level, 2);
  EXPECT_STREQ(out.heap_dir, "/second");
  EXPECT_FALSE(take_pushes(rec_, &out, 0)) << "a plan is sent once";

  std::uint64_t third = await_host_pushes(rec_);
  clear_pushes(rec_);  // removed before Java answered
  EXPECT_FALSE(make_pushes_ready(rec_, third, plan_with(4, "/third")));
  EXPECT_FALSE(take_pushes(rec_, &out, 0));
  EXPECT_EQ(rec_->pushes.state, PushPlan::State::kNone);
}

// A holder that finds Java not yet asked waits: until the plan is ready,
// until it is cleared, or at most its bound.
TEST_F(PushPlanTest, TakerWaitsUntilReadyClearedOrItsBound) {
  for (int end = 0; end < 3; ++end) {
    SCOPED_TRACE(end == 0 ? "made ready" : end == 1 ? "cleared" : "bound");
    std::uint64_t c = await_host_pushes(rec_);
    std::atomic<int> taken{-1};
    auto t0 = std::chrono::steady_clock::now();
    std::thread taker([&] {
      PushPlan out;
      taken = take_pushes(rec_, &out, end == 2 ? 200 : 20000) ? 1 : 0;
    });
    if (end == 0) make_pushes_ready(rec_, c, plan_with(5, "/dir"));
    if (end == 1) clear_pushes(rec_);
    taker.join();
    auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(taken.load(), end == 0 ? 1 : 0);
    EXPECT_LT(spent, std::chrono::seconds(10));
    if (end == 2) {
      EXPECT_GE(spent, std::chrono::milliseconds(190));
      EXPECT_EQ(rec_->pushes.state, PushPlan::State::kAwaitingHost) << "left for the next holder";
      clear_pushes(rec_);
    }
  }
}

}  // namespace
}  // namespace velmira::registry
