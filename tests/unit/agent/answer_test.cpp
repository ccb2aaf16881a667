// Answer text: separators, cleaning of JVM text, the cut mark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/answer.h"

namespace agent {
namespace {

TEST(AgentAnswer, FieldsLinesAndTheEndMark) {
  char buf[128];
  Answer a(buf, sizeof buf);
  a.add("1");
  a.gs();
  a.add_clean("main");
  a.rs();
  a.addf("%d", 2);
  a.finish();
  EXPECT_EQ(std::string(a.text()),
            "1\x1dmain\x1e"
            "2\x1f");
  EXPECT_FALSE(a.cut());
}

TEST(AgentAnswer, JvmTextCannotCarrySeparatorsOrATerminator) {
  char buf[128];
  Answer a(buf, sizeof buf);
  a.add_clean("evil\x1c\x1d\x1e\x1f\x1b|\t|\t\t||\n");
  const std::string t = a.text();
  for (char c : t) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << t;
  EXPECT_EQ(t.find("|\t|"), std::string::npos);
}

TEST(AgentAnswer, CutTextEndsWithTheMarkAndFits) {
  char buf[64];
  Answer a(buf, sizeof buf);
  for (int i = 0; i < 100; ++i) {
    a.add("abcdef");
    a.rs();
  }
  a.finish();
  EXPECT_TRUE(a.cut());
  const std::string t = a.text();
  EXPECT_LT(t.size(), sizeof buf);
  EXPECT_EQ(t.substr(t.size() - sizeof kCutMark), std::string(kCutMark) + "\x1f");
}

TEST(AgentAnswer, LongStringsAreShortenedWithDots) {
  char buf[128];
  Answer a(buf, sizeof buf);
  a.add_clean("0123456789", 4);
  EXPECT_STREQ(a.text(), "0123...");
}

TEST(AgentAnswer, ErrorReplacesTheText) {
  char buf[128];
  Answer a(buf, sizeof buf);
  a.add("partial");
  a.error("no such\tthing");
  EXPECT_STREQ(a.text(), "ERROR: no such thing\x1f");
}

TEST(AgentAnswer, AdoptWrittenKeepsTheReserve) {
  char buf[40];
  Answer a(buf, sizeof buf);
  std::string big(39, 'x');
  std::memcpy(a.data(), big.c_str(), 40);
  a.adopt_written();
  a.finish();
  EXPECT_LT(std::string(a.text()).size(), sizeof buf);
}

}  // namespace
}  // namespace agent
