// agentsim's command line: what each option sets, and the lines refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/agentsim/options.h"

namespace agentsim {
namespace {

// Takes the arguments without the program name and puts one in front, as parse_options expects it
// in argv[0]. The list is taken by value so that the caller's rows stay as they are. No null
// follows the last entry, so the count alone marks the end.
bool parse(std::vector<const char*> args, Options* o) {
  args.insert(args.begin(), "agentsim");
  return parse_options(static_cast<int>(args.size()), args.data(), o);
}

TEST(AgentsimOptions, EachOptionSetsItsField) {
  Options o;
  ASSERT_TRUE(parse({"--port",     "4100",   "--host",      "10.0.0.2",  "--count",  "3",
                     "--agent-id", "9000",   "--db",        "--status",  "U",        "--pool",
                     "P1",         "--mode", "overlong",    "--chunk",   "7",        "--answer-for",
                     "showyol",    "ANS",    "--heap-dump", "dumpit",    "--notice", "N",
                     "--seconds",  "5",      "--print",     "--db-port", "5500",     "--db-conns",
                     "4"},
                    &o));
  EXPECT_EQ(o.port, 4100);
  EXPECT_EQ(o.host, "10.0.0.2");
  EXPECT_EQ(o.count, 3);
  EXPECT_EQ(o.base_id, 9000);
  EXPECT_TRUE(o.reg.db);
  EXPECT_EQ(o.reg.status, 'U');
  EXPECT_EQ(o.reg.pool, "P1");
  EXPECT_EQ(o.beh.mode, Mode::kOverlong);
  EXPECT_EQ(o.beh.chunk, 7u);
  ASSERT_EQ(o.beh.answers_for.size(), 1u);
  // --answer-for takes two values, the command word and the answer, kept as a pair.
  EXPECT_EQ(o.beh.answers_for[0].first, "showyol");
  EXPECT_EQ(o.beh.answers_for[0].second, "ANS");
  EXPECT_EQ(o.beh.heap_dump_command, "dumpit");
  // This flag has no option of its own in the line above; the plain line below leaves it false.
  EXPECT_TRUE(o.dump_on_request);
  EXPECT_EQ(o.beh.heap_notice_text, "N");
  EXPECT_EQ(o.seconds, 5);
  EXPECT_TRUE(o.print);
  EXPECT_EQ(o.db_port, 5500);
  EXPECT_EQ(o.db_conns, 4);

  // A fresh Options, so that what is checked are the defaults. The port is given because a line
  // without one is refused.
  Options plain;
  ASSERT_TRUE(parse({"--port", "1"}, &plain));
  EXPECT_EQ(plain.host, "127.0.0.1");
  EXPECT_EQ(plain.count, 1);
  EXPECT_EQ(plain.base_id, 7001);
  EXPECT_EQ(plain.beh.mode, Mode::kNormal);
  EXPECT_FALSE(plain.dump_on_request);
}

TEST(AgentsimOptions, MalformedLinesAreRefused) {
  // From the fourth row on the port is valid, so the refusal must come from what follows it: a
  // zero count, an unknown mode, a missing value, one value where two are needed, or an unknown
  // option.
  const std::vector<std::vector<const char*>> rows = {
      {},
      {"--port"},
      {"--port", "0"},
      {"--port", "4100", "--count", "0"},
      {"--port", "4100", "--db-conns", "0"},
      {"--port", "4100", "--mode", "sideways"},
      {"--port", "4100", "--mode"},
      {"--port", "4100", "--answer-for", "word"},
      {"--port", "4100", "--frobnicate"},
  };
  for (const auto& row : rows) {
    Options o;
    std::string shown;
    for (const char* a : row) shown += std::string(a) + " ";
    EXPECT_FALSE(parse(row, &o)) << shown;
  }
}

}  // namespace
}  // namespace agentsim
