// The first messages as the shared writer builds them and the listener's
// parser reads them back: every field where it was put, absent where it
// was left out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/registration_format.h"
#include "base/wire_format.h"
#include "velmira/link/registration_parse.h"

namespace velmira::testing {
namespace {

// Writes registrations and heap notices with FirstMessageWriter, cuts the terminator off in place
// and parses the text again, then compares each field with what was put in. A registration case
// carries the result expected of the parser, and that result decides how much of the parsed
// message is checked. Heap notices always parse, so their whole field list is compared at once.
struct RegistrationCase {
  const char* what;
  char status;
  bool db;
  std::vector<std::string> fields;  // fewer than 15: the rest are absent
  bool terminator;
  link::RegistrationParse result;
};

// Builds the message as an agent sends it and cuts the terminator as the
// listener does before it parses.
std::string build(const RegistrationCase& c) {
  // The buffer is made one byte longer than the writer's limit and shrunk at the end to the length
  // finish() returns, so the caller can take text.size() as the message length.
  std::string out(kFirstMessageLimit + 1, '\0');
  FirstMessageWriter w(out.data(), out.size(), kFirstMessageLimit, c.terminator);
  w.registration_head(c.status, c.db);
  for (const std::string& f : c.fields) w.field(f);
  out.resize(w.finish());
  return out;
}

TEST(FirstMessageRoundTrip, RegistrationsReadBackFieldForField) {
  // The last value contains bars on purpose: the fifteenth field has to take the rest of the
  // message, so "-Xmx4g|-Dx=a|b" comes back as one field and not three.
  const std::vector<std::string> java = {
      "Vend", "17.0.1",  "7001",         "Linux", "app",  "3", "4096",          "8",
      "^",    "group-a", "10.0.0.7,h1,", "1099",  "shop", "1", "-Xmx4g|-Dx=a|b"};
  // Two neighbouring fields are empty here. The address list at index 10 is expected to read as
  // absent, while the empty field at index 11 still counts as present.
  const std::vector<std::string> db = {
      "Zarnek", "Zarnek-Pell5q", "42", "Linux", "oracle", "2", "0", "0", "NA", "NA", "", "", "NA", "2", "NA"};
  // Keeps the first n fields, so a case leaves fields out from the end only: 14 drops the input
  // arguments, 13 the optimisation level as well, and 12 the pool too.
  auto first = [](const std::vector<std::string>& f, std::size_t n) {
    return std::vector<std::string>(f.begin(), f.begin() + static_cast<long>(n));
  };
  const RegistrationCase cases[] = {
      {"java agent, every field", kAgentActive, false, java, true, link::RegistrationParse::kOk},
      {"java agent, unterminated", kAgentActive, false, java, false, link::RegistrationParse::kOk},
      {"db agent as dorvat sends it", kAgentActive, true, db, false, link::RegistrationParse::kOk},
      {"unsupported status byte", 'U', false, java, true, link::RegistrationParse::kOk},
      {"no input arguments", kAgentActive, false, first(java, 14), true, link::RegistrationParse::kOk},
      {"no optimisation level", kAgentActive, true, first(db, 13), true, link::RegistrationParse::kRefused},
      {"no pool", kAgentActive, false, first(java, 12), true, link::RegistrationParse::kRefused},
      {"the fewest fields", kAgentActive, true, first(db, kRegistrationMinFields), true,
       link::RegistrationParse::kRefused},
      {"one field too few", kAgentActive, false, first(java, kRegistrationMinFields - 1), true,
       link::RegistrationParse::kTooFewFields},
  };
  for (const RegistrationCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = build(c);
    // The returned length shrinks by kTerminatorLen only if a terminator was written; an
    // unterminated message must keep its full length.
    ASSERT_EQ(link::cut_terminator(text.data(), text.size()),
              text.size() - (c.terminator ? kTerminatorLen : 0));
    link::RegistrationMessage m;
    ASSERT_EQ(link::parse_registration(text.c_str(), &m), c.result);
    // With too few fields nothing in m is checked. A refused message goes on, because its fields
    // must still read back.
    if (c.result == link::RegistrationParse::kTooFewFields) continue;
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.isDb, c.db ? 1 : 0);
    // Runs over all the fields a registration can have, not just those sent, so the tail of a
    // short message is checked to be absent.
    for (std::size_t i = 0; i < kRegistrationFields; ++i) {
      SCOPED_TRACE(i);
      const bool sent = i < c.fields.size();
      // An empty address list reads as absent.
      const bool present = sent && !(i == kAddressesField && c.fields[i].empty());
      ASSERT_EQ(m.present[i], present);
      if (sent) {
        ASSERT_EQ(m.field[i], c.fields[i]);
      }
    }
    // Refused cases stop here: some have no pool or optimisation level, and c.fields would be
    // indexed past its end below.
    if (c.result != link::RegistrationParse::kOk) continue;
    EXPECT_EQ(m.vendor(), c.fields[kVendorField]);
    EXPECT_EQ(m.log_level(), std::stoi(c.fields[kLogLevelField]));
    EXPECT_EQ(m.max_heap(), std::stoi(c.fields[kMaxHeapField]));
    EXPECT_EQ(m.optimization_level(), std::stoi(c.fields[kOptimizationLevelField]));
    EXPECT_EQ(m.pool(), c.fields[kPoolField]);
  }
}

// The text is the last field and keeps its bars: "failed|disk full|" returns whole, with the bar
// at its end. Five empty fields still make a valid notice.
TEST(FirstMessageRoundTrip, HeapNoticesReadBackFieldForField) {
  struct NoticeCase {
    const char* what;
    std::vector<std::string> fields;  // vendor, version, agent id, os, text
    bool terminator;
  } const cases[] = {
      {"plain", {"Vend", "17.0.1", "7001", "Linux", "Heap dump written to /d/x.hprof (10 bytes)"}, true},
      {"text with bars", {"Vend", "17.0.1", "7001", "Linux", "failed|disk full|"}, false},
      {"empty fields", {"", "", "", "", ""}, true},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.fields.size(), kHeapNoticeFields);
    char out[kFirstMessageMax + 1];
    FirstMessageWriter w(out, sizeof out, kFirstMessageMax, c.terminator);
    w.heap_notice_head();
    for (const std::string& f : c.fields) w.field(f);
    link::cut_terminator(out, w.finish());
    link::HeapNotice n;
    ASSERT_TRUE(link::parse_heap_notice(out, &n));
    const std::vector<std::string> got = {std::string(n.vendor), std::string(n.version),
                                          std::string(n.agent_id), std::string(n.os), std::string(n.text)};
    EXPECT_EQ(got, c.fields);
  }
}

}  // namespace
}  // namespace velmira::testing
