#include "velmira/common/java_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmira::testing {
namespace {

struct Case {
  const char* what;
  std::string bytes;
  std::string java;  // modified UTF-8
};

// Valid UTF-8 is taken as its characters; every other byte becomes one
// lone surrogate U+DC00 + byte.
TEST(JavaText, ConvertsRecordBytesAndBack) {
  const Case cases[] = {
      {"ascii", "agent-7:8080", "agent-7:8080"},
      {"two and three bytes", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"four bytes", "a\xf0\x9f\x98\x80z", "a\xed\xa0\xbd\xed\xb8\x80z"},
      {"FF FE", "\xff\xfe", "\xed\xb3\xbf\xed\xb3\xbe"},
      {"C0 80", "x\xc0\x80", "x\xed\xb3\x80\xed\xb2\x80"},
      {"encoded surrogate", "\xed\xa0\xbd", "\xed\xb3\xad\xed\xb2\xa0\xed\xb2\xbd"},
      {"cut sequence", "\xe2\x82", "\xed\xb3\xa2\xed\xb2\x82"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\xed\xb3\xb4\xed\xb2\x90\xed\xb2\x80\xed\xb2\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(java_text_from_bytes(c.bytes), c.java) << c.what;
    EXPECT_TRUE(is_modified_utf8(c.java)) << c.what;
    EXPECT_EQ(bytes_from_java_text(c.java), c.bytes) << c.what;
  }
}

// Every byte string comes back as it went, and what Java is given is
// always valid modified UTF-8.
TEST(JavaText, RandomBytesRoundTrip) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> len(0, 24);
  std::uniform_int_distribution<int> byte(1, 255);
  // Lead and continuation bytes often enough to form, and nearly form,
  // every kind of sequence.
  const unsigned char edges[] = {'a', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xB2, 0xBF, 0xC0, 0xC2,
                                 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::uniform_int_distribution<std::size_t> edge(0, sizeof edges - 1);
  for (int n = 0; n < 20000; ++n) {
    std::string b(static_cast<std::size_t>(len(gen)), ' ');
    for (char& c : b) c = static_cast<char>(n % 2 == 0 ? byte(gen) : edges[edge(gen)]);
    const std::string j = java_text_from_bytes(b);
    ASSERT_TRUE(is_modified_utf8(j)) << ::testing::PrintToString(b);
    ASSERT_EQ(bytes_from_java_text(j), b) << ::testing::PrintToString(b);
  }
}

TEST(JavaText, JavaTextsNeverMadeHereStillConvert) {
  // U+0000 and a lone high surrogate have no record form of their own.
  EXPECT_EQ(bytes_from_java_text("\xc0\x80"), "\xc0\x80");
  EXPECT_EQ(bytes_from_java_text("\xed\xa0\xbd!"), "\xed\xa0\xbd!");
  EXPECT_FALSE(is_modified_utf8("\xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_modified_utf8("\xc1\x81"));
}

}  // namespace
}  // namespace velmira::testing
