// Process-wide answer buffers and Latin-1 widening.
#include "velmira/dispatch/answer_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "velmira/channel/protocol.h"
#include "velmira/dispatch/widen.h"
#include "velmira/settings/settings.h"

namespace velmira::testing {
namespace {

// Empties the pool and sets the warm count for one test.
class AnswerLeaseTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::drop_idle_answer_buffers(); }
  void TearDown() override {
    settings::yolwarmbuffers.store(settings::kDefaultWarmBuffers);
    dispatch::drop_idle_answer_buffers();
  }
};

TEST_F(AnswerLeaseTest, ReturnedBuffersServeLaterCallsOfAnyThreadNestedOnesGetTheirOwn) {
  char* first;
  {
    dispatch::AnswerLease outer;
    ASSERT_TRUE(outer.ok());
    first = outer.area();
    // The whole capacity and the headroom in front are usable.
    first[-static_cast<std::ptrdiff_t>(dispatch::kAnswerHeadroom)] = 'h';
    first[channel::kJavaRequestCapacity - 1] = 'e';
    {
      dispatch::AnswerLease nested;
      ASSERT_TRUE(nested.ok());
      EXPECT_NE(nested.area(), first);
      nested.area()[0] = 'n';
    }
    EXPECT_EQ(first[channel::kJavaRequestCapacity - 1], 'e');
    outer.note_used(channel::kJavaRequestCapacity);
  }
  // An idle thread pins nothing: the next call, on another thread, gets the
  // warm buffer with its pages.
  char* other = nullptr;
  char last = 0;
  std::thread([&] {
    dispatch::AnswerLease lease;
    other = lease.area();
    last = lease.area()[channel::kJavaRequestCapacity - 1];
  }).join();
  EXPECT_EQ(other, first);
  EXPECT_EQ(last, 'e');
}

// Two large answers at once, then both buffers leased again: the warm ones
// keep all their pages, the others keep only their start (handed-back pages
// read as zero).
TEST_F(AnswerLeaseTest, BeyondTheWarmBuffersLargePagesAreHandedBackWhenTheCallEnds) {
  constexpr std::size_t kLarge = 4 << 20;
  for (int warm : {0, 1, 2}) {
    SCOPED_TRACE(warm);
    dispatch::drop_idle_answer_buffers();
    settings::yolwarmbuffers.store(warm);
    {
      dispatch::AnswerLease a;
      dispatch::AnswerLease b;
      ASSERT_TRUE(a.ok() && b.ok());
      for (dispatch::AnswerLease* l : {&a, &b}) {
        std::memset(l->area(), 'x', kLarge);
        l->note_used(kLarge);
      }
    }
    dispatch::AnswerLease a;
    dispatch::AnswerLease b;
    int kept = 0;
    for (dispatch::AnswerLease* l : {&a, &b}) {
      EXPECT_EQ(l->area()[100], 'x');
      if (l->area()[kLarge - 1] == 'x') ++kept;
    }
    EXPECT_EQ(kept, warm);
  }
}

TEST_F(AnswerLeaseTest, SmallCallsKeepTheirPagesAndAWarmBufferWithManyStaysWarm) {
  settings::yolwarmbuffers.store(1);
  {
    dispatch::AnswerLease large;
    std::memset(large.area(), 'x', 2 * dispatch::kSpareBytes);
    large.note_used(2 * dispatch::kSpareBytes);
    dispatch::AnswerLease small;
    std::memset(small.area(), 's', 100);
    small.note_used(100);
  }
  // The small call ended first and took the warm place; the large buffer
  // takes it over and the small one stays a spare with its bytes.
  dispatch::AnswerLease warm;
  dispatch::AnswerLease spare;
  EXPECT_EQ(warm.area()[2 * dispatch::kSpareBytes - 1], 'x');
  EXPECT_EQ(spare.area()[99], 's');
}

TEST(Widen, EachByteBecomesTheCharacterOfTheSameValue) {
  const char text[] = "A\x7F\x80\xE9\xFF";
  std::uint16_t out[5];
  dispatch::widen_latin1(text, 5, out);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], 0x7F);
  EXPECT_EQ(out[2], 0x80);
  EXPECT_EQ(out[3], 0xE9);
  EXPECT_EQ(out[4], 0xFF);
}

}  // namespace
}  // namespace velmira::testing
