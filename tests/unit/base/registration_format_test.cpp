// The first-message writer: bars between fields, the terminator kept
// whole when the text is cut, nothing written past the limit.
#include "base/registration_format.h"

#include <gtest/gtest.h>

#include <string>

#include "base/wire_format.h"

namespace velmira::testing {
namespace {

TEST(FirstMessageWriter, CutsTheTextAndKeepsTheTerminatorWithinTheLimit) {
  const std::string term = kTerminator;
  // cap is the buffer with its NUL, limit the longest message without it but with the terminator;
  // the smaller one decides. A limit of 14 less 7 for the terminator leaves "AJDBab|", and a cap
  // of 8 leaves the same 7 characters. A limit below the terminator gives an empty message, never
  // part of a terminator.
  struct Case {
    const char* what;
    std::size_t cap, limit;
    bool terminator;
    std::string expected;
  } const cases[] = {
      {"fits", 64, 63, true, "AJDBab|cd|" + term},
      {"unterminated", 64, 63, false, "AJDBab|cd|"},
      {"cut at the limit", 64, 14, true, "AJDBab|" + term},
      {"cut at the buffer", 8, 40, false, "AJDBab|"},
      {"cut inside a field", 64, 6, false, "AJDBab"},
      {"limit holds only the terminator", 64, kTerminatorLen, true, term},
      {"limit too small for the terminator", 64, kTerminatorLen - 1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string area(c.cap + 8, '#');
    FirstMessageWriter w(area.data(), c.cap, c.limit, c.terminator);
    w.registration_head(kAgentActive, true);
    // The empty last field still gets its bar, which is why the full text ends in "cd|".
    for (const char* f : {"ab", "cd", ""}) w.field(f);
    const std::size_t len = w.finish();
    EXPECT_EQ(std::string(area.data(), len), c.expected);
    EXPECT_EQ(area[len], '\0');
    EXPECT_EQ(area.substr(c.cap), std::string(8, '#'));  // nothing past the buffer
  }
}

TEST(FirstMessageWriter, HeapNoticeStartsWithItsPrefix) {
  char out[64];
  FirstMessageWriter w(out, sizeof out, sizeof out - 1, false);
  w.heap_notice_head();
  // The first field follows the prefix without a bar, and a bar inside the last field goes out
  // unchanged.
  for (const char* f : {"v", "1", "7", "Linux", "done|ok"}) w.field(f);
  EXPECT_EQ(std::string(out, w.finish()), "JVM Heap:v|1|7|Linux|done|ok");
}

}  // namespace
}  // namespace velmira::testing
