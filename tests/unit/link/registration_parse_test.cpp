// Parsing of registrations, heap-dump notices and Java's connect answers.
#include "velmira/link/registration_parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace velmira::testing {
namespace {

// A message opens with a status letter and the kind, JVM here or JDB, and the vendor follows with
// no bar between, so "AJVMvend" gives 'A' and "vend". Fourteen bars separate the fifteen fields.
const std::string kFull =
    "AJVMvend|1.2|7001|Linux|bob|3|1024|8|jid|gid|10.0.0.1,h,|1099|poolA|2|-Xmx1g|-Dx=a|b";

TEST(RegistrationParseTest, FullMessageGivesEveryField) {
  link::RegistrationMessage m;
  ASSERT_EQ(link::parse_registration(kFull.c_str(), &m), link::RegistrationParse::kOk);
  EXPECT_EQ(m.status, 'A');
  EXPECT_EQ(m.isDb, 0);
  EXPECT_EQ(m.vendor(), "vend");
  EXPECT_EQ(m.version(), "1.2");
  EXPECT_EQ(m.agent_id(), "7001");
  EXPECT_EQ(m.os(), "Linux");
  EXPECT_EQ(m.user(), "bob");
  EXPECT_EQ(m.log_level(), 3);
  EXPECT_EQ(m.max_heap(), 1024);
  EXPECT_EQ(m.cpu_count(), 8);
  EXPECT_EQ(m.jvm_id_prop(), "jid");
  EXPECT_EQ(m.jvm_group_id_prop(), "gid");
  EXPECT_TRUE(m.has_addresses());
  EXPECT_EQ(m.addresses(), "10.0.0.1,h,");
  EXPECT_EQ(m.rmi_port(), 1099);
  EXPECT_EQ(m.pool(), "poolA");
  EXPECT_EQ(m.optimization_level(), 2);
  // Field 15 is everything after the 14th bar, bars included.
  EXPECT_TRUE(m.has_input_arguments());
  // Splitting at every bar would leave just "-Xmx1g" here; the bars inside the arguments have to
  // survive.
  EXPECT_EQ(m.input_arguments(), "-Xmx1g|-Dx=a|b");
}

TEST(RegistrationParseTest, DbKindStatusAndOptionalFields) {
  link::RegistrationMessage m;
  // The caret stands in numeric and text fields alike, and the level's "^" reads as 0. There are
  // 13 bars, so no 15th field exists and the input arguments are absent.
  ASSERT_EQ(link::parse_registration("UJDBZarnek|1|5432|Linux|ora|^|^|^|^|^||^|db|0", &m),
            link::RegistrationParse::kOk);
  EXPECT_EQ(m.status, 'U');
  EXPECT_EQ(m.isDb, 1);
  EXPECT_EQ(m.log_level(), 0);
  EXPECT_FALSE(m.has_addresses());  // empty counts as absent
  EXPECT_FALSE(m.has_input_arguments());
}

struct ParseCase {
  const char* name;
  std::string text;
  link::RegistrationParse expected;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class RegistrationOutcomeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RegistrationOutcomeTest, Outcome) {
  link::RegistrationMessage m;
  EXPECT_EQ(link::parse_registration(GetParam().text.c_str(), &m), GetParam().expected);
  // The level's accessor holds even where no level field was parsed.
  if (GetParam().expected == link::RegistrationParse::kBadHead ||
      GetParam().expected == link::RegistrationParse::kTooFewFields) {
    // Levels 0, 1 and 2 are accepted elsewhere in these tests, so -1 cannot be mistaken for a
    // parsed level.
    EXPECT_EQ(m.optimization_level(), -1);
  }
}

// The cases sit on the borders between outcomes. Nine fields are too few, while ten get past the
// count and are refused for want of a pool. "00" is refused although its value is 0, so the level
// is matched as text. The names become test names, which gtest requires to be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationOutcomeTest,
    ::testing::Values(
        ParseCase{"FourCharacters", "AJVM", link::RegistrationParse::kBadHead},
        ParseCase{"NotJ", "AXVMv|1|a|o|u|0|0|0|p|g||0|pool|0", link::RegistrationParse::kBadHead},
        ParseCase{"WrongKind", "AJXYv|1|a|o|u|0|0|0|p|g||0|pool|0", link::RegistrationParse::kBadHead},
        ParseCase{"NoBar", "AJVMjusttext", link::RegistrationParse::kTooFewFields},
        ParseCase{"NineFields", "AJVMv|1|a|o|u|0|0|0|p", link::RegistrationParse::kTooFewFields},
        ParseCase{"TenFieldsNoPool", "AJVMv|1|a|o|u|0|0|0|p|g", link::RegistrationParse::kRefused},
        ParseCase{"EmptyPool", "AJVMv|1|a|o|u|0|0|0|p|g||0||0", link::RegistrationParse::kRefused},
        ParseCase{"NoOptLevel", "AJVMv|1|a|o|u|0|0|0|p|g||0|pool", link::RegistrationParse::kRefused},
        ParseCase{"OptLevel3", "AJVMv|1|a|o|u|0|0|0|p|g||0|pool|3", link::RegistrationParse::kRefused},
        ParseCase{"OptLevel00", "AJVMv|1|a|o|u|0|0|0|p|g||0|pool|00", link::RegistrationParse::kRefused},
        ParseCase{"OptLevel1", "AJVMv|1|a|o|u|0|0|0|p|g||0|pool|1", link::RegistrationParse::kOk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistrationIntTest, IntegerRule) {
  // An absent field gives 0 whatever its text. A present one is read past leading blanks and a
  // sign up to the first non-digit, so "  42xyz" gives 42, and values beyond int stop at its
  // limits.
  struct {
    bool present;
    const char* text;
    int value;
  } cases[] = {{false, "12", 0},  {true, "^", 0},        {true, "", 0},
               {true, "abc", 0},  {true, "  42xyz", 42}, {true, "-7", -7},
               {true, "+9", 9},   {true, "99999999999", INT_MAX},
               {true, "-99999999999", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(link::registration_int(c.present, c.text), c.value) << c.text;
}

TEST(CutTerminatorTest, CutsOnlyATrailingTerminator) {
  char a[] = "AJVMx|\t|\t\t||";
  // The count leaves out the literal's null: 12 bytes less the 7 of the terminator leave 5.
  EXPECT_EQ(link::cut_terminator(a, sizeof a - 1), 5u);
  EXPECT_STREQ(a, "AJVMx");
  char b[] = "|\t|\t\t||";  // seven bytes: more than six, cut
  EXPECT_EQ(link::cut_terminator(b, 7), 0u);
  char c[] = "ab|\t|\t\t||cd";
  // A terminator with text after it is left alone, so all 11 bytes count.
  EXPECT_EQ(link::cut_terminator(c, sizeof c - 1), sizeof c - 1);
  char d[] = "abcdefXYZ";
  // The null goes into d[3], so a buffer needs room for one byte beyond the count it passes.
  EXPECT_EQ(link::cut_terminator(d, 3), 3u);  // terminates at the count
  EXPECT_STREQ(d, "abc");
}

TEST(HeapNoticeParseTest, FiveFieldsTheLastTakesTheRest) {
  link::HeapNotice n;
  ASSERT_TRUE(link::parse_heap_notice("JVM Heap:v|1.0|7001|Linux|dump done|at /tmp", &n));
  EXPECT_EQ(n.vendor, "v");
  EXPECT_EQ(n.version, "1.0");
  EXPECT_EQ(n.agent_id, "7001");
  EXPECT_EQ(n.os, "Linux");
  EXPECT_EQ(n.text, "dump done|at /tmp");
  EXPECT_FALSE(link::parse_heap_notice("JVM Heap:v|1.0|7001", &n));
  // This text has all five fields; the prefix, one letter short, is the sole reason for the
  // refusal.
  EXPECT_FALSE(link::parse_heap_notice("JVM Hea:v|1|2|3|4", &n));
}

TEST(ConnectAnswerTest, FieldsUpToTheFirstMissingBar) {
  struct {
    const char* answer;
    int bars;
    const char* heap_dir;
  } cases[] = {
      {"pool|jvm|12|3|/heap", 4, "/heap"},
      {"pool|jvm|12|3|/heap|more", 5, "/heap"},
      {"pool|jvm|12|3|", 4, ""},
      {"pool|jvm|12|3", 3, ""},
      {"pool", 0, ""},
  };
  for (const auto& c : cases) {
    link::ConnectAnswer a = link::parse_connect_answer(c.answer);
    EXPECT_EQ(a.bars, c.bars) << c.answer;
    // The fifth field begins after the fourth bar, so with fewer bars there is no directory to
    // compare. A fifth bar ends it, which keeps "|more" out.
    if (c.bars >= 4) {
      EXPECT_EQ(a.field[4], c.heap_dir) << c.answer;
    }
  }
  link::ConnectAnswer a = link::parse_connect_answer("pool|jvm|12|3|/heap");
  EXPECT_EQ(a.field[0], "pool");
  EXPECT_EQ(a.field[1], "jvm");
  EXPECT_EQ(a.field[2], "12");
  EXPECT_EQ(a.field[3], "3");
  // At most 5,119 characters of the answer are used.
  std::string longer = "p|j|1|2|" + std::string(6000, 'd');
  // "p|j|1|2|" takes 8 of the 5,119 characters, which leaves 5,111 of the 6,000 letters.
  EXPECT_EQ(link::parse_connect_answer(longer).field[4].size(), 5119u - 8u);
}

}  // namespace
}  // namespace velmira::testing
