// The "xtier01" parameter text read into its value: a table of valid and
// malformed texts, with the limits of the host and of the whole text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvat/xtier/xtier_params.h"

namespace dorvat::testing {
namespace {

std::vector<std::string> items_of(const XtierParams& p) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < p.count; ++i) out.emplace_back(p.item(i));
  return out;
}

TEST(XtierParams, ValidTextsGivePortHostAndNumericItemsInOrder) {
  struct Row {
    std::string params;
    unsigned long port;
    std::string host;
    std::vector<std::string> items;
  } rows[] = {
      {"6200|10.0.0.7|2301,2302,|", 6200, "10.0.0.7", {"2301", "2302"}},
      {"  6200|10.0.0.7|2301", 6200, "10.0.0.7", {"2301"}},
      {"6200|10.0.0.7|x1,5,,+5,007|ignored", 6200, "10.0.0.7", {"5", "007"}},
      {"6200|10.0.0.7|1 2,3", 6200, "10.0.0.7", {"1"}},
      {"6200|10.0.0.7|", 6200, "10.0.0.7", {}},
      {"6200||1|", 6200, "", {"1"}},
      {"6200|dbhost|1|", 6200, "dbhost", {"1"}},  // resolved later, not here
      {"1|" + std::string(47, 'h') + "|1|", 1, std::string(47, 'h'), {"1"}},
      {"6200|10.0.0.1|" + std::string(1014, '1'), 6200, "10.0.0.1", {std::string(1014, '1')}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params.substr(0, 40));
    XtierParams p;
    ASSERT_EQ(parse_xtier_params(r.params.c_str(), &p), XtierParamsFault::kNone);
    EXPECT_EQ(p.port, r.port);
    EXPECT_EQ(p.client_host(), r.host);
    EXPECT_EQ(items_of(p), r.items);
  }
}

TEST(XtierParams, MalformedTextsNameTheirFault) {
  struct Row {
    std::string params;
    XtierParamsFault fault;
    std::string word;  // what the error names for kWord
  } rows[] = {
      {"", XtierParamsFault::kParams, ""},
      {"abc", XtierParamsFault::kParams, ""},
      {"6200", XtierParamsFault::kParams, ""},
      {"6200 |10.0.0.1|1|", XtierParamsFault::kParams, ""},
      {"-1|10.0.0.1|1|", XtierParamsFault::kParams, ""},
      {"6200|", XtierParamsFault::kParams, ""},
      {"6200| 10.0.0.1|1|", XtierParamsFault::kParams, ""},
      {"6200|10.0.0.1|" + std::string(1015, '1'), XtierParamsFault::kParams, ""},
      {"6200|10.0.0.1", XtierParamsFault::kWord, "10.0.0.1"},
      {"6200|10.0.0.1 |1|", XtierParamsFault::kWord, "10.0.0.1"},
      {"6200|" + std::string(48, '1') + "|1|", XtierParamsFault::kWord, std::string(48, '1') + "|1|"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params.substr(0, 40));
    XtierParams p;
    ASSERT_EQ(parse_xtier_params(r.params.c_str(), &p), r.fault);
    if (r.fault == XtierParamsFault::kWord) {
      EXPECT_EQ(std::string(p.text), r.word);
    }
  }
}

TEST(XtierParams, TheLongestListKeepsEveryItem) {
  // 1,023 characters after the port's bar: an empty host and 511 items.
  std::string list;
  for (int i = 0; i < 511; ++i) list += std::to_string(i % 10) + ",";
  XtierParams p;
  ASSERT_EQ(parse_xtier_params(("6200||" + list).c_str(), &p), XtierParamsFault::kNone);
  ASSERT_EQ(p.count, 511u);
  EXPECT_STREQ(p.item(510), "0");
}

}  // namespace
}  // namespace dorvat::testing
