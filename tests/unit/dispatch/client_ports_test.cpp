// The client-port table filled from answers.
#include "velmira/dispatch/client_ports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <climits>
#include <string>

namespace velmira::testing {
namespace {

// The port table is process-wide; clearing it first lets each test count its entries from 0.
class ClientPortsTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::clear_client_ports(); }
};

// One record as the harvest reads it: FS, two fields each ended by GS, then the port up to the
// next GS. The literal is split before db because d is a hex digit.
std::string record(const std::string& port) { return "\x1C" "sid\x1D" "db\x1D" + port + "\x1Drest"; }

TEST_F(ClientPortsTest, EachRecordGivesItsPortToTheAgent) {
  std::string answer = "hdr\x1F" "x" + record("40001") + record("40002");
  dispatch::harvest_client_ports(answer.c_str(), "hostA", "7001", 3);
  ASSERT_EQ(dispatch::client_port_count(), 2);
  dispatch::ClientPortEntry e;
  ASSERT_TRUE(dispatch::find_client_port(40002, &e));
  EXPECT_STREQ(e.hostName, "hostA");
  EXPECT_STREQ(e.agentId, "7001");
  EXPECT_EQ(e.id, 3);
  EXPECT_FALSE(dispatch::find_client_port(40003, &e));
}

TEST_F(ClientPortsTest, NoRecordsAreScannedWithEscAfterTheFirstFs) {
  // The record is complete and stands before the ESC, yet it is not taken: one ESC anywhere behind
  // the first FS rules out the whole answer.
  std::string answer = record("40001") + "\x1B";
  dispatch::harvest_client_ports(answer.c_str(), "hostA", "7001", 3);
  EXPECT_EQ(dispatch::client_port_count(), 0);
  // An ESC before the first FS does not count.
  answer = "\x1B" + record("40001");
  dispatch::harvest_client_ports(answer.c_str(), "hostA", "7001", 3);
  EXPECT_EQ(dispatch::client_port_count(), 1);
}

TEST_F(ClientPortsTest, ARecordWithoutItsTwoGsEndsTheWalk) {
  // The middle record has one GS before the next FS, so its port field is missing. The walk stops
  // there: 40001 is already stored, and the well-formed 40003 behind it is not reached.
  std::string answer = record("40001") + "\x1C" "sid\x1D" "40002" + record("40003");
  dispatch::harvest_client_ports(answer.c_str(), "hostA", "7001", 3);
  EXPECT_EQ(dispatch::client_port_count(), 1);
  dispatch::ClientPortEntry e;
  EXPECT_TRUE(dispatch::find_client_port(40001, &e));
  EXPECT_FALSE(dispatch::find_client_port(40003, &e));
}

// Digits after the tenth are dropped and the value is cut to the 32-bit
// field, alike on 32-bit and 64-bit builds; the walk goes on.
TEST_F(ClientPortsTest, OverlongPortsReadAlikeOnEveryBuild) {
  // The port has eleven digits. Both the whole number and its first ten digits, 2999999999, exceed
  // INT_MAX, so the entry is found under 2147483647.
  std::string answer = record("29999999999") + record("40001");
  dispatch::harvest_client_ports(answer.c_str(), "hostA", "7001", 3);
  ASSERT_EQ(dispatch::client_port_count(), 2);
  dispatch::ClientPortEntry e;
  EXPECT_TRUE(dispatch::find_client_port(INT_MAX, &e));  // clamped, whatever the width of long
  EXPECT_TRUE(dispatch::find_client_port(40001, &e));
}

TEST_F(ClientPortsTest, KeyIsPortAndHostAndAFullTableDropsTheOldestReports) {
  dispatch::harvest_client_ports(record("40001").c_str(), "hostA", "7001", 3);
  dispatch::harvest_client_ports(record("40001").c_str(), "hostA", "7002", 4);
  ASSERT_EQ(dispatch::client_port_count(), 1);
  dispatch::ClientPortEntry e;
  ASSERT_TRUE(dispatch::find_client_port(40001, &e));
  EXPECT_STREQ(e.agentId, "7002");
  EXPECT_EQ(e.id, 4);

  dispatch::harvest_client_ports(record("40001").c_str(), "hostB", "7001", 5);
  EXPECT_EQ(dispatch::client_port_count(), 2);

  std::string many;
  for (int p = 0; p < 300; ++p) many += record(std::to_string(50000 + p));
  dispatch::harvest_client_ports(many.c_str(), "hostC", "1", 6);
  EXPECT_EQ(dispatch::client_port_count(), 256);
  // 302 keys in 256 entries: the 46 reported first made room, the two of
  // port 40001 among them.
  EXPECT_FALSE(dispatch::find_client_port(40001, &e));
  EXPECT_FALSE(dispatch::find_client_port(50000 + 43, &e));
  EXPECT_TRUE(dispatch::find_client_port(50000 + 44, &e));
  ASSERT_TRUE(dispatch::find_client_port(50000 + 299, &e));
  EXPECT_STREQ(e.hostName, "hostC");
  EXPECT_EQ(e.id, 6);
}

// A pool that reconnects: each new port in a full table replaces the port
// reported longest ago, and a port reported again counts from then on.
TEST_F(ClientPortsTest, AReportedPortOutlivesThoseNotReportedSince) {
  auto report = [](int port, const char* host) {
    dispatch::harvest_client_ports(record(std::to_string(port)).c_str(), host, "7001", 3);
  };
  for (int p = 0; p < 256; ++p) report(40000 + p, "hostA");
  report(40000, "hostA");  // the first port again: now the newest
  report(40000, "hostB");  // same port, another host: a key of its own
  report(41000, "hostA");
  struct Case {
    int port;
    bool kept;
  } cases[] = {{40000, true}, {40001, false}, {40002, false}, {40003, true}, {40255, true}, {41000, true}};
  dispatch::ClientPortEntry e;
  for (const Case& c : cases) EXPECT_EQ(dispatch::find_client_port(c.port, &e), c.kept) << c.port;
  EXPECT_EQ(dispatch::client_port_count(), 256);

  // A long run of new ports never stops the table from taking the newest.
  for (int p = 0; p < 2000; ++p) report(50000 + p, "hostC");
  EXPECT_EQ(dispatch::client_port_count(), 256);
  EXPECT_TRUE(dispatch::find_client_port(50000 + 1999, &e));
  EXPECT_TRUE(dispatch::find_client_port(50000 + 2000 - 256, &e));
  EXPECT_FALSE(dispatch::find_client_port(50000 + 2000 - 257, &e));
  EXPECT_FALSE(dispatch::find_client_port(40000, &e));
}

}  // namespace
}  // namespace velmira::testing
