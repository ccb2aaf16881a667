// Request arguments, shapes, the table and the envelope.
#include <gtest/gtest.h>

#include <string>

#include "velmira/channel/protocol.h"
#include "velmira/dispatch/envelope.h"
#include "velmira/dispatch/request_args.h"
#include "velmira/dispatch/request_shape.h"
#include "velmira/dispatch/request_table.h"

namespace velmira::testing {
namespace {

// Checks how a request is read, looked up and put into text, and how an answer is wrapped, with no
// agent or registry involved. The text builders write into buffers of the caller, so the tests
// look at the return value as well as the bytes left in the buffer.
struct ShapeCase {
  const char* what;
  const char* size;
  const char* p1;
  const char* p2;
  const char* expected;
};

TEST(RequestShape, ChoosesTheShapeFromThePresentFields) {
  // The mark "^" means not given. The first parameter is sent only together with the second, and
  // without a size both are dropped.
  const ShapeCase cases[] = {
      {"size and both parameters", "256", "a", "b", "1|showstack|256|a|b"},
      {"size and second parameter", "256", "^", "b", "1|showstack|256|b"},
      {"first parameter alone is not sent", "256", "a", "^", "1|showstack|256"},
      {"size alone", "256", "^", "^", "1|showstack|256"},
      {"nothing but the command", "^", "a", "b", "1|showstack"},
      {"null and empty count as absent", nullptr, "", nullptr, "1|showstack"},
  };
  for (const ShapeCase& c : cases) {
    char out[dispatch::kRequestTextCap];
    EXPECT_TRUE(dispatch::build_request_text(out, sizeof out, 1, "showstack", c.size, c.p1, c.p2)) << c.what;
    EXPECT_STREQ(out, c.expected) << c.what;
  }
}

TEST(RequestArgs, NotGivenTextsTakeTheirDefaults) {
  // Null and empty texts alternate to show that both count as not given. The host then becomes
  // empty and the other texts "^", except the name, which stays null.
  const char* none[dispatch::kRequestArgCount] = {nullptr, "", nullptr, "", nullptr, "", nullptr};
  dispatch::RequestArgs a = dispatch::read_request_args(none);
  EXPECT_EQ(a.name, nullptr);
  EXPECT_STREQ(a.host, "");
  EXPECT_STREQ(a.agent_id, "^");
  EXPECT_EQ(a.registry_id, -1);
  EXPECT_STREQ(a.param1, "^");
  EXPECT_STREQ(a.param2, "^");
  EXPECT_EQ(a.options_override, 0);
  EXPECT_EQ(a.total_bytes, 0u);

  // Numbers are read from their leading digits, after blanks: "12x" gives 12 and " 65" gives 65.
  const char* all[dispatch::kRequestArgCount] = {"thrinfo", "h", "7001", "12x", "p", "q", " 65"};
  a = dispatch::read_request_args(all);
  EXPECT_STREQ(a.name, "thrinfo");
  EXPECT_EQ(a.registry_id, 12);
  EXPECT_EQ(a.options_override, 65);
  // The total counts the bytes as given, without terminators: "12x" adds 3, and the sum is 20.
  EXPECT_EQ(a.total_bytes, 7u + 1 + 4 + 3 + 1 + 1 + 3);
}

TEST(RequestTable, NamesAreExactAndCaseMatters) {
  ASSERT_NE(dispatch::find_request("pollactivethreads"), nullptr);
  EXPECT_EQ(dispatch::find_request("pollactivethreads")->long_wait, 1);
  EXPECT_EQ(dispatch::find_request("thrinfo")->long_wait, 0);
  EXPECT_EQ(dispatch::find_request("ThrInfo"), nullptr);
  EXPECT_EQ(dispatch::find_request("thrinfo "), nullptr);
  EXPECT_EQ(dispatch::find_request(""), nullptr);
  EXPECT_EQ(dispatch::find_request(nullptr), nullptr);
}

TEST(Envelope, ClosingTheHeaderTurnsTheFifthGsIntoUs) {
  std::string buf = "h\x1Dos\x1Dv\x1D" "1.0\x1D" "7001\x1D" "answer\x1Dmore";
  // The header is closed in the caller's buffer, and the returned pointer is the byte after the
  // new US. The sixth GS belongs to the answer and stays.
  char* text = dispatch::close_header(buf.data());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "answer\x1Dmore");
  EXPECT_EQ(buf, "h\x1Dos\x1Dv\x1D" "1.0\x1D" "7001\x1F" "answer\x1Dmore");

  std::string short_header = "h\x1Dos\x1Dv\x1D" "1.0\x1D" "7001";
  // With only four GS there is no header to close, so the result is null and the buffer is
  // unchanged.
  EXPECT_EQ(dispatch::close_header(short_header.data()), nullptr);
  EXPECT_EQ(short_header, "h\x1Dos\x1Dv\x1D" "1.0\x1D" "7001");

  char prefix[dispatch::kEnvelopePrefixMax + 1];
  // "Request" and RS are 8 bytes, "17" is 2 and GS is 1, which makes 11.
  EXPECT_EQ(dispatch::envelope_prefix(prefix, 17), 11u);
  EXPECT_STREQ(prefix, "Request\x1E" "17\x1D");
  // The smallest int has the longest text, 11 characters with its sign, so the prefix reaches 8 +
  // 11 + 1 = 20 bytes. It is written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(dispatch::envelope_prefix(prefix, -2147483647 - 1), dispatch::kEnvelopePrefixMax);
}

TEST(Envelope, WholeEnvelopesAreBuiltFromTheirFields) {
  char out[64];
  EXPECT_TRUE(dispatch::envelope_text(out, sizeof out, 3, {"h", "os", "v", "1.0", "a1"}, "busy", kUS));
  EXPECT_STREQ(out, "Request\x1E" "3\x1Dh\x1Dos\x1Dv\x1D" "1.0\x1D" "a1\x1F" "busy\x1F");
  EXPECT_TRUE(dispatch::envelope_text(out, sizeof out, "showjvm", {"^", "^", "^"}, "JVM Activity", kRS));
  EXPECT_STREQ(out, "Request\x1Eshowjvm\x1D^\x1D^\x1D^\x1FJVM Activity\x1E");

  char small[12];
  EXPECT_FALSE(dispatch::envelope_text(small, sizeof small, 3, {"host"}, "busy", kUS));
  // Twelve bytes hold 11 characters and the terminator, so the text is cut after the "h" of the
  // host and the call returns false.
  EXPECT_STREQ(small, "Request\x1E" "3\x1Dh");
}

}  // namespace
}  // namespace velmira::testing
