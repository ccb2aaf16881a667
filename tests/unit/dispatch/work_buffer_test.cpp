// Per-thread answer buffers and Latin-1 widening.
#include "velmira/dispatch/work_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "velmira/channel/protocol.h"
#include "velmira/dispatch/widen.h"

namespace velmira::dispatch {
namespace {

// Checks that a thread gets its answer buffer again on a later call, that nested leases and other
// threads get another one, and that pages of a large answer are given back after enough small
// calls. note_used tells a lease how much was written, which the trimming relies on. The last test
// covers the widening of bytes.
TEST(AnswerLease, ReusedByLaterCallsOfAThreadAndNotSharedWithNestedOnes) {
  char* first;
  {
    AnswerLease outer;
    ASSERT_TRUE(outer.ok());
    first = outer.area();
    // The whole capacity and the headroom in front are usable.
    first[-static_cast<std::ptrdiff_t>(kAnswerHeadroom)] = 'h';
    first[kJavaRequestCapacity - 1] = 'e';
    {
      AnswerLease nested;
      ASSERT_TRUE(nested.ok());
      EXPECT_NE(nested.area(), first);
      nested.area()[0] = 'n';
    }
    EXPECT_EQ(first[kJavaRequestCapacity - 1], 'e');
    outer.note_used(kJavaRequestCapacity);
  }
  {
    AnswerLease again;
    EXPECT_EQ(again.area(), first);
  }
  char* other = nullptr;
  std::thread([&] {
    AnswerLease lease;
    other = lease.area();
  }).join();
  // Only the address is compared, as the thread that leased the area has ended.
  EXPECT_NE(other, first);
}

TEST(AnswerLease, LargePagesAreHandedBackAfterSmallCalls) {
  char* area;
  {
    AnswerLease big;
    area = big.area();
    std::memset(area, 'x', 4 * kRetainedBytes);
    big.note_used(4 * kRetainedBytes);
  }
  // One small call fewer than the limit leaves the pages alone; the lease after the check
  // completes the count.
  for (int i = 0; i < kTrimAfterSmallCalls - 1; ++i) {
    AnswerLease small;
    small.note_used(100);
  }
  EXPECT_EQ(area[3 * kRetainedBytes], 'x') << "still resident before the last small call";
  {
    AnswerLease small;
    small.note_used(100);
  }
  // Handed-back pages read as zero; the retained start keeps its bytes.
  EXPECT_EQ(area[3 * kRetainedBytes], '\0');
  EXPECT_EQ(area[100], 'x');
}

TEST(Widen, EachByteBecomesTheCharacterOfTheSameValue) {
  // Where char is signed, 0xE9 is negative and a direct conversion would give 0xFFE9 instead of
  // 0xE9.
  const char text[] = "A\x7F\x80\xE9\xFF";
  std::uint16_t out[5];
  widen_latin1(text, 5, out);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], 0x7F);
  EXPECT_EQ(out[2], 0x80);
  EXPECT_EQ(out[3], 0xE9);
  EXPECT_EQ(out[4], 0xFF);
}

}  // namespace
}  // namespace velmira::dispatch
