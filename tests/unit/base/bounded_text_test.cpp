/*
 * Checks that text copied or formatted into a fixed buffer is cut to leave room for its NUL, and
 * that the result tells whether all of it fitted. Sources come as C strings, as counted bytes and
 * as a format with arguments. A cut text is still terminated, so it can be read as a string either
 * way.
 */
#include "base/bounded_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velmira::testing {
namespace {

struct CopyCase {
  const char* src;
  const char* expected;
  bool fits;
};

// A 4-byte field under, at and over capacity, with guard bytes around it.
TEST(CopyText, CutsAtCapacityAndNeverOverruns) {
  // Four bytes hold three characters and the NUL, so "abcd" is already cut. A null source gives an
  // empty text and counts as fitting.
  const CopyCase cases[] = {
      {"", "", true},     {"ab", "ab", true},  {"abc", "abc", true},
      {"abcd", "abc", false}, {"abcdefgh", "abc", false}, {nullptr, "", true},
  };
  for (const CopyCase& c : cases) {
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    // The field is bytes 2 to 5, which leaves two guard bytes on either side.
    bool fits = copy_text(buf + 2, 4, c.src);
    EXPECT_EQ(fits, c.fits) << (c.src ? c.src : "(null)");
    EXPECT_STREQ(buf + 2, c.expected) << (c.src ? c.src : "(null)");
    EXPECT_EQ(buf[0], 'X');
    EXPECT_EQ(buf[1], 'X');
    EXPECT_EQ(buf[6], 'X');
    EXPECT_EQ(buf[7], 'X');
  }
}

TEST(CopyText, ArrayFormUsesTheArraySize) {
  char field[64];
  std::string long_text(300, 'v');
  EXPECT_FALSE(copy_text(field, long_text.c_str()));
  EXPECT_EQ(std::strlen(field), 63u);
  EXPECT_TRUE(copy_text(field, "Zarnek"));
  EXPECT_STREQ(field, "Zarnek");
}

TEST(CopyText, LengthFormTakesUnterminatedSource) {
  const char src[] = {'a', 'b', 'c', 'd'};
  char buf[3];
  EXPECT_FALSE(copy_text_n(buf, sizeof buf, src, sizeof src));
  EXPECT_STREQ(buf, "ab");
  char big[8];
  EXPECT_TRUE(copy_text_n(big, sizeof big, src, 2));
  EXPECT_STREQ(big, "ab");
  // Without room even for the NUL, a text cannot fit.
  EXPECT_FALSE(copy_text_n(big, 0, src, 2));
}

TEST(FormatText, ReportsTruncation) {
  char buf[6];
  EXPECT_TRUE(format_text(buf, sizeof buf, "%d|%s", 4, "a"));
  EXPECT_STREQ(buf, "4|a");
  EXPECT_FALSE(format_text(buf, sizeof buf, "%d|%s", 4, "NoProcessing"));
  EXPECT_STREQ(buf, "4|NoP");
}

}  // namespace
}  // namespace velmira::testing
