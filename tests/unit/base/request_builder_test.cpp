/*
 * Checks that request fields are joined with bars into a buffer that keeps room for the
 * terminator, which is added in a second step. The join cuts a text that is too long and reports
 * it, and the cut text can still be terminated within the same buffer.
 */
#include "base/request_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "base/wire_format.h"

namespace velmira::testing {
namespace {

// size is the whole buffer, from which 7 bytes for the terminator and one for the NUL are taken:
// 16 leaves 8 characters, 9 leaves one and 8 none.
struct JoinCase {
  const char* what;
  std::size_t size;
  std::initializer_list<RequestField> fields;
  const char* expected;
  bool fits;
};

// Each case writes into a 64-byte area filled with guard bytes: nothing
// past the room (the text, its NUL) may change, so that the terminator
// always has its 7 bytes.
TEST(JoinRequest, JoinsWithBarsAndKeepsRoomForTheTerminator) {
  const JoinCase cases[] = {
      {"fits", 24, {4, "NoProcessing"}, "4|NoProcessing", true},
      {"numbers and texts", 32, {-12, "a", 7}, "-12|a|7", true},
      {"null joins as empty", 16, {4, nullptr, "a"}, "4||a", true},
      {"exactly fits", 16, {4, "abcdef"}, "4|abcdef", true},
      {"one byte too long", 16, {4, "abcdefg"}, "4|abcdef", false},
      {"too long at a bar", 16, {"abcdefgh", "x"}, "abcdefgh", false},
      {"far too long", 16, {4, "NoProcessing", "yolheapdir", "/tmp"}, "4|NoProc", false},
      {"room for one byte", 9, {4, "x"}, "4", false},
      {"no room", 8, {4}, "", false},
  };
  for (const JoinCase& c : cases) {
    char area[64];
    std::memset(area, 'X', sizeof area);
    const bool fits = join_request(area, c.size, c.fields);
    EXPECT_EQ(fits, c.fits) << c.what;
    EXPECT_STREQ(area, c.expected) << c.what;
    const std::size_t room = request_room(c.size);
    // A full text puts its NUL at index room, so the guard bytes start one further on: at 9 for a
    // size of 16.
    for (std::size_t i = room + 1; i < sizeof area; ++i) ASSERT_EQ(area[i], 'X') << c.what << " byte " << i;
  }
}

TEST(JoinRequest, TheTerminatorFitsBehindAnyJoinedText) {
  char area[24];
  std::memset(area, 'X', sizeof area);
  const std::size_t size = 16;
  // The result is ignored because this text is meant to be cut, to 8 characters.
  join_request(area, size, {4, "NoProcessing", "yolloglevel", 3});
  const std::size_t len = append_terminator(area, size);
  // 8 characters and 7 of terminator make 15, so the NUL takes the last byte and area[16] stays
  // untouched.
  EXPECT_EQ(len, size - 1);
  EXPECT_EQ(std::string(area), std::string("4|NoProc") + kTerminator);
  EXPECT_EQ(area[size], 'X');

  char whole[64];
  ASSERT_TRUE(setting_request(whole, sizeof whole, kLogLevelSetting, 3));
  EXPECT_EQ(append_terminator(whole, sizeof whole), 28u + kTerminatorLen);
  EXPECT_EQ(std::string(whole), std::string("4|NoProcessing|yolloglevel|3") + kTerminator);
}

}  // namespace
}  // namespace velmira::testing
