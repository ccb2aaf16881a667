// Integers from outside text.
#include "base/int_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace velmira::testing {
namespace {

struct IntCase {
  const char* text;
  int value;
};

TEST(IntText, ReadsLeadingDigitsAndClampsToInt) {
  // White space may stand before the sign but not after it, and only one sign is taken: "  -7" is
  // -7, while "- 5" and "+-5" are 0. Digits are read up to the first other byte, so "3.9" is 3.
  // Values outside int stop at INT_MAX or INT_MIN and do not wrap.
  const IntCase cases[] = {
      {"", 0},
      {"^", 0},
      {"x1", 0},
      {"+", 0},
      {"-", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"42", 42},
      {"+42", 42},
      {"-7", -7},
      {"  -7", -7},
      {"\t\n\v\f\r 9", 9},
      {"42abc", 42},
      {"12 34", 12},
      {"3.9", 3},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999", INT_MAX},
      {"-99999999999999999999", INT_MIN},
      {"000000000000000000000000000001", 1},
  };
  for (const IntCase& c : cases) EXPECT_EQ(int_from_text(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(int_from_text(nullptr), 0);
}

TEST(IntText, StopsAtTheEndOfTheView) {
  const std::string text = "12345";
  // "45" still follows in the string, so a reader that looked for a NUL would return 12345.
  EXPECT_EQ(int_from_text(std::string_view(text).substr(0, 3)), 123);
  // A NUL inside the view ends the digits like any other byte.
  EXPECT_EQ(int_from_text(std::string_view("4\0" "2", 3)), 4);
}

}  // namespace
}  // namespace velmira::testing
