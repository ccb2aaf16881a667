// Resident memory of the answer buffers after many threads have each had a
// large answer from a simulated agent and stay alive, idle: only the warm
// buffers keep their pages. Read from /proc/self/smaps. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agents_fixture.h"
#include "tests/unit/support/smaps.h"
#include "velmira/dispatch/answer_buffers.h"

namespace velmira::testing {
namespace {

// All threads meet here; every wait is bounded.
class Meeting {
 public:
  explicit Meeting(int parties) : parties_(parties) {}
  bool arrive_and_wait() {
    std::unique_lock<std::mutex> hold(lock_);
    const int round = round_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++round_;
      cv_.notify_all();
      return true;
    }
    return cv_.wait_for(hold, std::chrono::seconds(60), [&] { return round_ != round; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  const int parties_;
  int arrived_ = 0;  // guarded by lock_
  int round_ = 0;    // guarded by lock_
};

class AnswerMemoryTest : public AgentsFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    AgentsFixture::SetUp();
    dispatch::drop_idle_answer_buffers();
    // Many 10 MB answers queue on each agent, slower still under
    // ThreadSanitizer: only a hung exchange may time out.
    settings::yoltimeout.store(60);
    settings::yollooptimeout.store(60);
  }
  void TearDown() override {
    dispatch::drop_idle_answer_buffers();
    AgentsFixture::TearDown();
  }
};

TEST_P(AnswerMemoryTest, IdleThreadsAfterALargeAnswerLeaveOnlyTheWarmBuffersResident) {
  constexpr int kAgents = 8;
  constexpr std::size_t kAnswerBytes = 10'000'000;
  const int threads_count = GetParam();
  for (int i = 0; i < kAgents; ++i) {
    AgentSetup s;
    s.agentId = std::to_string(7001 + i);
    s.behaviour.answer = std::string(kAnswerBytes, 'x');
    connect(s);
  }

  Meeting meeting(threads_count + 1);
  std::mutex seen_lock;
  std::vector<std::uintptr_t> buffers;  // guarded by seen_lock
  int good = 0;                         // guarded by seen_lock
  std::vector<std::thread> threads;
  for (int t = 0; t < threads_count; ++t) {
    threads.emplace_back([&, t] {
      {
        std::string id = std::to_string(7001 + t % kAgents);
        std::string slot = std::to_string(t % kAgents);
        std::vector<const char*> args = {"thrinfo", "simhost", id.c_str(), slot.c_str()};
        args.resize(dispatch::kRequestArgCount, nullptr);
        dispatch::RequestResult result;
        int code = dispatch::yolreq(dispatch::read_request_args(args.data()), &result);
        std::string_view text = result.text();
        {
          std::lock_guard<std::mutex> hold(seen_lock);
          buffers.push_back(reinterpret_cast<std::uintptr_t>(text.data()));
          if (code == 0 && text.size() > kAnswerBytes && text[text.size() - 2] == 'x') ++good;
        }
        meeting.arrive_and_wait();  // every thread holds its answer
        meeting.arrive_and_wait();  // and keeps it while memory is read
      }
      meeting.arrive_and_wait();  // answer released
      meeting.arrive_and_wait();  // stays idle while memory is read
    });
  }
  // EXPECT, not ASSERT: a return here would leave the threads unjoined.
  EXPECT_TRUE(meeting.arrive_and_wait());
  std::size_t while_held;
  {
    std::lock_guard<std::mutex> hold(seen_lock);
    while_held = resident_bytes_of_mappings(buffers);
  }
  EXPECT_TRUE(meeting.arrive_and_wait());
  EXPECT_TRUE(meeting.arrive_and_wait());
  std::size_t after;
  {
    std::lock_guard<std::mutex> hold(seen_lock);
    after = resident_bytes_of_mappings(buffers);
    EXPECT_EQ(good, threads_count);
    EXPECT_EQ(std::set<std::uintptr_t>(buffers.begin(), buffers.end()).size(),
              static_cast<std::size_t>(threads_count));
  }
  meeting.arrive_and_wait();
  for (auto& th : threads) th.join();

  const std::size_t warm = static_cast<std::size_t>(settings::kDefaultWarmBuffers);
  const std::size_t buffer_bytes = dispatch::kAnswerHeadroom + channel::kJavaRequestCapacity;
  EXPECT_GE(while_held, static_cast<std::size_t>(threads_count) * kAnswerBytes)
      << "the reading sees every buffer";
  EXPECT_GE(after, warm * kAnswerBytes) << "the warm buffers keep their pages";
  // The warm buffers whole, the spares their start, and a little of what
  // may share a mapping with a buffer.
  const std::size_t bound = warm * buffer_bytes +
                            dispatch::kMaxSpareBuffers * (dispatch::kSpareBytes + 2 * 4096) +
                            (1 << 20);
  EXPECT_LE(after, bound) << "threads " << threads_count;
}

INSTANTIATE_TEST_SUITE_P(Threads, AnswerMemoryTest, ::testing::Values(16, 64));

}  // namespace
}  // namespace velmira::testing
