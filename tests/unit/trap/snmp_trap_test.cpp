#include "velmira/trap/snmp_trap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "trap_fixture.h"
#include "velmira/trap/mib.h"
#include "velmira/trap/udp_sender.h"
#include "base/bounded_text.h"

namespace velmira::testing {
namespace {

// The scan has to come first, because the builder needs the trap's index from it. A build that
// fails returns length 0, which becomes an empty vector here.
Bytes build(int argc, const trap::SnmpArgVector& v) {
  trap::TrapOptions opts = trap::scan_trap_options(argc, v);
  std::uint8_t msg[trap::kMaxTrapMessage];
  std::size_t n = trap::build_trap_message(argc, v, opts.trap_index, msg, sizeof msg);
  return Bytes(msg, msg + n);
}

// One binding with one-octet lengths: 30, n + m + 4, 06, n, name, T, m, value.
Bytes binding(const Bytes& name, std::uint8_t tag, const Bytes& value) {
  // The 4 counts the tag and length octets of name and value. A name of 10 and a value of 1 give
  // 15 = 0x0F. The sum must stay below 128 for a one-octet length to be right.
  Bytes b{0x30, static_cast<std::uint8_t>(name.size() + value.size() + 4), 0x06,
          static_cast<std::uint8_t>(name.size())};
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(tag);
  b.push_back(static_cast<std::uint8_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
  return b;
}

// The identifier 1.3.6.1.4.1.123456.2.last, for a last arc below 128, which takes one octet.
Bytes object(std::uint8_t last) {
  return {0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0xC4, 0x40, 0x02, last};
}

TEST(TrapMessage, AlarmIsLaidOutByteForByte) {
  trap::SnmpArgVector v;
  int argc = alarm_vector(v, "127.0.0.1", "Heap usage 91%");
  // Seven triples take 21 entries and follow five leading ones.
  ASSERT_EQ(argc, 26);
  Bytes msg = build(argc, v);

  // Written out in full instead of through binding(): the length 0x19 is 2 + 10 for the name and 2
  // + 11 for the value, which is itself an object identifier (tag 06).
  const Bytes trap_binding{0x30, 0x19, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x06, 0x03, 0x01,
                           0x01, 0x04, 0x01, 0x00, 0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04,
                           0x01, 0x87, 0xC4, 0x40, 0x01, 0x00, 0x01};
  const Bytes severity_binding{0x30, 0x0F, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01,
                               0x87, 0xC4, 0x40, 0x02, 0x01, 0x02, 0x01, 0x02};
  Bytes vbs = trap_binding;
  for (const Bytes& b : {
           binding({0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0xC4, 0x40, 0x02, 0x07, 0x00}, 0x02,
                   {0x01}),
           severity_binding,
           binding(object(0x02), 0x04, bytes_of("07-Mar-2026")),
           binding(object(0x03), 0x02, {0x02}),
           binding(object(0x04), 0x04, bytes_of("Heap usage 91%")),
           binding(object(0x05), 0x04, bytes_of("app1")),
           binding(object(0x06), 0x04, bytes_of("jvm-7")),
       })
    vbs.insert(vbs.end(), b.begin(), b.end());

  // The 30 octets ahead of the bindings are the outer header (3), version (3), community (8), PDU
  // header (3), request id (4), two zero integers (3 each) and the list header (3).
  const std::size_t total = 30 + vbs.size();
  // Each length counts what follows its own header: 207 - 3 = 204, 207 - 17 = 190 and 207 - 30 =
  // 177. All three lie between 128 and 255, hence the form 81 plus one octet.
  Bytes expected{0x30, 0x81, static_cast<std::uint8_t>(total - 3),
                 0x02, 0x01, 0x01,
                 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',
                 0xA7, 0x81, static_cast<std::uint8_t>(total - 17),
                 0x02, 0x02, 0x05, 0x0C,
                 0x02, 0x01, 0x00,
                 0x02, 0x01, 0x00,
                 0x30, 0x81, static_cast<std::uint8_t>(total - 30)};
  expected.insert(expected.end(), vbs.begin(), vbs.end());
  EXPECT_EQ(msg, expected);
  EXPECT_EQ(total, 207u);
}

TEST(TrapMessage, LongTextsUseLongLengthFormsAndArriveWhole) {
  trap::SnmpArgVector v;
  // 404 characters, of which the first 255 are expected in the message.
  std::string description = "CPU " + std::string(400, 'x');  // cut at 255 bytes
  std::string host(200, 'h');
  int argc = alarm_vector(v, "127.0.0.1", description.c_str(), host.c_str());
  Bytes msg = build(argc, v);
  // A message with one length octet after 81 ends at 3 + 255 = 258 bytes, so anything larger needs
  // the form 82.
  ASSERT_GT(msg.size(), 258u);
  EXPECT_EQ(msg[0], 0x30);
  EXPECT_EQ(msg[1], 0x82);  // two length octets once past 255

  auto d = decode_trap(msg);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.bindings.size(), 8u);
  EXPECT_EQ(d.bindings[4].value.value, Bytes{0x01});  // "CPU"
  // The text's own length still fits 81 FF, but the binding around it is longer than 255 and needs
  // 82, so both forms occur nested in one message.
  EXPECT_EQ(d.bindings[5].value.value, bytes_of(description.substr(0, 255)));
  EXPECT_EQ(d.bindings[6].value.value, bytes_of(host));
}

TEST(TrapMessage, EveryBindingDecodesWithItsObjectAndType) {
  trap::SnmpArgVector v;
  auto d = decode_trap(build(alarm_vector(v, "h", "DBLock wait on pool"), v));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.version, Bytes{0x01});
  EXPECT_EQ(d.community, bytes_of("public"));
  // The request id, 5 * 256 + 12 = 1292.
  EXPECT_EQ(d.pdu_fields[0].value, (Bytes{0x05, 0x0C}));
  struct Expect {
    std::uint8_t tag;
    Bytes value;
  };
  const Expect expect[] = {
      {0x06, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0xC4, 0x40, 0x01, 0x00, 0x01}},
      {0x02, {0x01}},
      {0x02, {0x02}},
      {0x04, bytes_of("07-Mar-2026")},
      {0x02, {0x04}},  // "DB" is tested before "Lock"
      {0x04, bytes_of("DBLock wait on pool")},
      {0x04, bytes_of("app1")},
      {0x04, bytes_of("jvm-7")},
  };
  ASSERT_EQ(d.bindings.size(), std::size(expect));
  // The bindings keep the order of the arguments, with the trap's own identifier in front.
  for (std::size_t i = 0; i < std::size(expect); ++i) {
    EXPECT_EQ(d.bindings[i].value.tag, expect[i].tag) << "binding " << i;
    EXPECT_EQ(d.bindings[i].value.value, expect[i].value) << "binding " << i;
  }
}

TEST(EventType, PrefixOfTheDescriptionInTableOrder) {
  struct Case {
    const char* description;
    char digit;
  };
  // Upper and lower case count, and the whole prefix must be there: "cpu" and "He" fall through to
  // '6', as does a null description.
  const Case cases[] = {
      {"CPU above 90%", '1'}, {"Heap usage high", '2'}, {"Runnable threads", '3'},
      {"DB pool exhausted", '4'}, {"DBLock wait", '4'}, {"Lock contention", '5'},
      {"High CPU", '6'},  // the prefix must be at the start
      {"cpu", '6'}, {"He", '6'}, {"", '6'}, {nullptr, '6'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trap::event_type_digit(c.description), c.digit)
        << (c.description ? c.description : "(null)");
}

TEST(GetOid, NamesOfTheMib) {
  struct Case {
    const char* name;
    Bytes octets;
  };
  const Bytes base{0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0xC4, 0x40, 0x02};
  // Appends to a copy, so base stays as it is for the next name.
  auto under = [&](std::initializer_list<std::uint8_t> tail) {
    Bytes b = base;
    b.insert(b.end(), tail);
    return b;
  };
  // A ".0" in the name adds the instance arc 00, as for yolEventId.0; names without it stop at the
  // column. An unknown event name yields the bare base and no error.
  const Case cases[] = {
      {"yolAlarmTrap", {0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x04, 0x01, 0x00}},
      {"yolEventId.0", under({0x07, 0x00})}, {"yolEventSeverity", under({0x01})},
      {"yolEventTimestamp", under({0x02})},  {"yolEventType", under({0x03})},
      {"yolEventDescription", under({0x04})}, {"yolEventJvmHost", under({0x05})},
      {"yolEventJvmId", under({0x06})},       {"yolEventOther", base},
  };
  for (const Case& c : cases) {
    std::uint8_t out[32];
    std::size_t n = trap::get_oid(c.name, out, sizeof out);
    EXPECT_EQ(Bytes(out, out + n), c.octets) << c.name;
  }
}

// A vector from explicit entries.
int make_vector(trap::SnmpArgVector& v, std::initializer_list<const char*> entries) {
  int i = 0;
  // Fills the vector from the front and leaves later entries alone, so the returned count is what
  // marks the end.
  for (const char* e : entries) copy_text(v.entry[i++], e);
  return i;
}

TEST(TrapOptionScan, OptionsTakeTheirValuesAndStrayEntriesAreReported) {
  trap::SnmpArgVector v;
  int argc = make_vector(v, {"-v", "2c", "-M", "-c", "-q", "stray", "-c", "community",
                             "station.example", "''", "MIB::yolAlarmTrap"});
  ::testing::internal::CaptureStderr();
  trap::TrapOptions o = scan_trap_options(argc, v);
  // An entry that belongs to no option is reported and passed over; it is neither taken as the
  // station nor ends the scan.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid argument : stray\n");
  EXPECT_STREQ(o.station, "station.example");
  // The station is entry 8 and the trap name stands two places after it, at 10.
  EXPECT_EQ(o.trap_index, 10);
}

TEST(TrapMessage, FailuresPrintTheirLineAndBuildNothing) {
  struct Case {
    std::initializer_list<const char*> entries;
    const char* message;
  };
  // In turn: a name without "::", a name the MIB does not know, and a list that ends after the
  // station, so the message has no name to show.
  const Case cases[] = {
      {{"-c", "public", "h", "''", "yolAlarmTrap"}, "Argument in improper format: yolAlarmTrap\n"},
      {{"-c", "public", "h", "''", "MIB::yolOtherTrap"},
       "Yol Console SNMP : Undefined MIB Event: yolOtherTrap\n"},
      {{"-c", "public", "h"}, "Argument in improper format: \n"},
  };
  for (const Case& c : cases) {
    trap::SnmpArgVector v;
    int argc = make_vector(v, c.entries);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(build(argc, v).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(TrapMessage, ImproperTriplesAreSkippedAndIncompleteOnesIgnored) {
  trap::SnmpArgVector v;
  // Of the four groups after the trap name, the first has no "::" in its name, the second has the
  // unknown type "x", the third is good, and the last lacks its value.
  int argc = make_vector(v, {"-c", "public", "h", "''", "M::yolAlarmTrap",
                             "noSeparator", "i", "1",
                             "M::yolEventJvmId", "x", "bad type",
                             "M::yolEventJvmHost", "s", "kept",
                             "M::yolEventType", "i"});
  ::testing::internal::CaptureStderr();
  auto d = decode_trap(build(argc, v));
  // The message quotes the faulty part, the name or the type. The incomplete group at the end is
  // dropped without a line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Yol Console SNMP : Argument in improper format: noSeparator\n"
            "Yol Console SNMP : Argument in improper format: x\n");
  ASSERT_TRUE(d.ok);
  // The trap's own binding and the one good triple.
  ASSERT_EQ(d.bindings.size(), 2u);
  EXPECT_EQ(d.bindings[1].value.value, bytes_of("kept"));
}

TEST(YolSendSnmp, RefusesShortVectorsAndUnresolvableHosts) {
  trap::SnmpArgVector v;
  ::testing::internal::CaptureStderr();
  // The count alone is refused, before any entry matters, so v can stay unfilled.
  EXPECT_EQ(trap::yol_send_snmp(1, v), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid number of arguments: 1\n");

  // An empty host never resolves, without asking a name server.
  int argc = alarm_vector(v, "", "CPU");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(trap::yol_send_snmp(argc, v), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Yol Console SNMP :: Invalid SNMP host : \n");
}

// The trap socket is opened on the first send that gets that far. When it
// cannot be opened the call reports it and sends nothing; the next call
// opens it, and every thread gets that same socket. (Each test runs in its
// own process under ctest; here nothing before has opened the socket.)
TEST(YolSendSnmp, SocketFailureIsReportedAndALaterCallOpensTheOneSocket) {
  trap::SnmpArgVector v;
  int argc = alarm_vector(v, "127.0.0.1", "CPU");
  ::testing::internal::CaptureStderr();  // takes a descriptor of its own first
  // No descriptor left: the limit at the lowest free one.
  const int lowest = ::dup(0);
  ::close(lowest);
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  // The soft limit is one above the highest descriptor allowed. Descriptors below lowest are all
  // in use, so a limit equal to lowest leaves none to open. The hard limit is untouched, which
  // lets the old value be put back.
  low.rlim_cur = static_cast<rlim_t>(lowest);
  bool lowered = lowest >= 0 && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  int sent = trap::yol_send_snmp(argc, v);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Checked after the capture has ended, so stopping here does not leave stderr redirected. If the
  // limit was not lowered, there is nothing to restore.
  ASSERT_TRUE(lowered);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(sent, 0);
  // The text for EMFILE, which shows that the call failed on the limit and not earlier.
  EXPECT_EQ(err, "socket call failed: Too many open files\n");

  std::vector<int> fds(8, -1);
  std::vector<std::thread> threads;
  // Each thread writes to its own element and the vector does not grow meanwhile, so no lock is
  // needed; the joins below make the values visible here.
  for (int& fd : fds) threads.emplace_back([&fd] { fd = trap::shared_udp_socket(); });
  for (std::thread& t : threads) t.join();
  // A valid first descriptor is required, because eight equal failures would also pass the
  // comparison.
  ASSERT_GE(fds[0], 0);
  for (int fd : fds) EXPECT_EQ(fd, fds[0]);
  EXPECT_EQ(trap::shared_udp_socket(), fds[0]);
}

}  // namespace
}  // namespace velmira::testing
