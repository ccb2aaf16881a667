// The alarm built from its texts against the message of the argument
// vector, octet for octet, over texts around every length boundary of
// the encoding; and the dotted-decimal stations taken without the resolver.
#include "velmira/trap/alarm_trap.h"

#include <gtest/gtest.h>

#include <string>

#include "trap_fixture.h"
#include "velmira/trap/snmp_trap.h"
#include "velmira/trap/udp_sender.h"

#ifndef _WIN32
#include <arpa/inet.h>
#endif

namespace velmira::testing {
namespace {

Bytes from_vector(const trap::AlarmTexts& alarm) {
  trap::SnmpArgVector v;
  const int argc = trap::fill_trap_arguments(v, alarm);
  std::uint8_t msg[trap::kMaxTrapMessage];
  const std::size_t n =
      trap::build_trap_message(argc, v, trap::scan_trap_options(argc, v).trap_index, msg, sizeof msg);
  return Bytes(msg, msg + n);
}

Bytes from_texts(const trap::AlarmTexts& alarm) {
  std::uint8_t msg[trap::kMaxAlarmMessage];
  const std::size_t n = trap::build_alarm_message(alarm, msg, sizeof msg);
  return Bytes(msg, msg + n);
}

TEST(AlarmTrap, SameOctetsAsTheVectorsMessage) {
  const std::string high = "\xC3\xA9\xE2\x82\xAC\x7F\x01";  // bytes above 0x7F and control bytes
  // Value lengths where a binding's length leaves the short form (a
  // description binding is 15 octets plus the text), where the outer
  // headers leave "81 LL", and past the 255-byte cut.
  const std::string lengths[] = {"",
                                 "x",
                                 std::string(110, 'a'),
                                 std::string(111, 'a'),
                                 std::string(112, 'a'),
                                 std::string(113, 'a'),
                                 std::string(127, 'a'),
                                 std::string(128, 'a'),
                                 std::string(254, 'a'),
                                 std::string(255, 'a'),
                                 std::string(256, 'a'),
                                 std::string(400, 'a'),
                                 high};
  struct Row {
    std::string description, host, id, date;
  };
  std::vector<Row> rows = {
      {"CPU usage above 90%", "app1", "jvm-7", "07-Mar-2026"},
      {"Heap", "h", "i", "01-Jan-2027"},
      {"Run queue", "", "", ""},
      {"DB Lock wait", "db", "7", "31-Dec-1999"},
      {"Lock held", "l", "8", "02-Jan-2027"},
      {"other CPU", "o", "9", "03-Jan-2027"},
  };
  for (const std::string& t : lengths) {
    rows.push_back({"CPU " + t, "app1", "jvm-7", "07-Mar-2026"});
    rows.push_back({"Heap", t, "jvm-7", "07-Mar-2026"});
    rows.push_back({"DB", "app1", t, t});
    rows.push_back({t, t, t, "07-Mar-2026"});
  }
  for (const Row& r : rows) {
    const trap::AlarmTexts alarm{"127.0.0.1", r.description.c_str(), r.host.c_str(), r.id.c_str(),
                                 r.date.c_str()};
    const Bytes expected = from_vector(alarm);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(from_texts(alarm), expected)
        << r.description.size() << "/" << r.host.size() << "/" << r.id.size() << "/" << r.date.size();
  }
  // Null texts are empty ones.
  const trap::AlarmTexts nulls{"127.0.0.1", nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(from_texts(nulls), from_vector(nulls));
  // Too little room builds nothing.
  const trap::AlarmTexts alarm{"127.0.0.1", "CPU", "a", "b", "c"};
  std::uint8_t small[40];
  EXPECT_EQ(trap::build_alarm_message(alarm, small, sizeof small), 0u);
}

// An empty station never resolves, without asking a name server.
TEST(AlarmTrap, UnresolvableStationIsReportedLikeTheVectors) {
  for (const char* station : {"", static_cast<const char*>(nullptr)}) {
    trap::SnmpArgVector v;
    const int argc = alarm_vector(v, station, "CPU");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(trap::yol_send_snmp(argc, v), 0);
    const std::string from_vector_err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(trap::send_alarm_trap({station, "CPU", "app1", "jvm-7", "07-Mar-2026"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), from_vector_err);
  }
}

TEST(DottedQuad, PlainAddressesOnlyAreTakenWithoutTheResolver) {
  struct Row {
    const char* text;
    bool plain;
  } rows[] = {
      {"127.0.0.1", true},   {"0.0.0.0", true},       {"255.255.255.255", true},
      {"10.20.30.40", true}, {"192.168.0.100", true}, {"256.0.0.1", false},
      {"1.2.3", false},      {"1.2.3.4.5", false},    {"127.1", false},
      {"010.0.0.1", false},  {"0x7f.0.0.1", false},   {"1.2.3.4 ", false},
      {" 1.2.3.4", false},   {"+1.2.3.4", false},     {"1..2.3", false},
      {"1.2.3.", false},     {"0001.2.3.4", false},   {"1.2.3.1000", false},
      {"", false},           {"localhost", false},
  };
  for (const Row& r : rows) {
    std::uint32_t addr = 0;
    ASSERT_EQ(trap::parse_dotted_quad(r.text, &addr), r.plain) << r.text;
#ifndef _WIN32
    // What the resolver's numeric reading gives for the same text.
    in_addr aton{};
    if (r.plain) {
      ASSERT_EQ(inet_aton(r.text, &aton), 1) << r.text;
      EXPECT_EQ(addr, aton.s_addr) << r.text;
    }
#endif
  }
  EXPECT_FALSE(trap::parse_dotted_quad(nullptr, nullptr));
  sockaddr_in to{};
  ASSERT_TRUE(trap::resolve_ipv4("10.1.2.3", 162, &to));
  EXPECT_EQ(to.sin_family, AF_INET);
  EXPECT_EQ(ntohs(to.sin_port), 162);
  EXPECT_EQ(ntohl(to.sin_addr.s_addr), 0x0A010203u);
  // Other numeric forms still resolve, through getaddrinfo.
  ASSERT_TRUE(trap::resolve_ipv4("127.1", 162, &to));
  EXPECT_EQ(ntohl(to.sin_addr.s_addr), 0x7F000001u);
}

}  // namespace
}  // namespace velmira::testing
