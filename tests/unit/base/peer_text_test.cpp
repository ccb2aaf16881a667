// Cleaning peer text for messages.
#include "base/peer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmira::testing {
namespace {

struct CleanCase {
  std::string src;  // may hold NUL bytes
  std::size_t cap;
  const char* terminated;  // clean_for_log: up to the first NUL
  const char* counted;     // clean_for_log_n over all of src
};

TEST(PeerText, ControlBytesBecomeDotsAndTextIsCutToTheBuffer) {
  using namespace std::string_literals;
  // The capacity counts the NUL, so 4 keeps "abc" and 1 keeps nothing. Tab and newline stay, while
  // a carriage return becomes a dot. The literal is split after \x1d because the "b" would
  // otherwise be read as another hex digit.
  const CleanCase cases[] = {
      {"", 8, "", ""},
      {"plain text", 32, "plain text", "plain text"},
      {"tab\tand\nline", 32, "tab\tand\nline", "tab\tand\nline"},
      {"a\x1d" "b\x1b[2Jc\rd\x7f", 32, "a.b.[2Jc.d.", "a.b.[2Jc.d."},
      {"\x01\x1f\x20", 8, ".. ", ".. "},
      {"before\0after"s, 32, "before", "before.after"},
      {"\xc3\xa9\x80\xff", 8, "\xc3\xa9\x80\xff", "\xc3\xa9\x80\xff"},  // bytes above 0x7F stay
      {"abcdef", 4, "abc", "abc"},
      {"abc", 4, "abc", "abc"},
      {"abc", 1, "", ""},
  };
  for (const CleanCase& c : cases) {
    char out[64];
    // The capacity of the case is passed, not the size of out, so that small buffers can be tried
    // in one array.
    clean_for_log(out, c.cap, c.src.c_str());
    EXPECT_STREQ(out, c.terminated) << c.src;
    clean_for_log_n(out, c.cap, c.src.data(), c.src.size());
    EXPECT_STREQ(out, c.counted) << c.src;
  }
}

TEST(PeerText, NothingIsWrittenWithoutRoomAndNullIsEmpty) {
  // With capacity 0 not even a NUL may be written, so the old text must survive both calls.
  char out[4] = "xyz";
  clean_for_log(out, 0, "abc");
  clean_for_log_n(out, 0, "abc", 3);
  EXPECT_STREQ(out, "xyz");
  clean_for_log(out, sizeof out, nullptr);
  EXPECT_STREQ(out, "");
}

TEST(PeerText, ShownKeepsAWholeFieldAndLeavesTheFieldAlone) {
  // Seven characters and the NUL fill the field exactly, so a copy one byte too small would lose
  // the "4".
  char field[8] = "id\x1b" "1234";
  EXPECT_STREQ(shown(field).c_str(), "id.1234");
  EXPECT_STREQ(field, "id\x1b" "1234");
}

}  // namespace
}  // namespace velmira::testing
