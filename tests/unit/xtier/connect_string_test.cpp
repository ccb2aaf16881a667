// Service and SID names derived from connect strings.
#include <gtest/gtest.h>

#include "velmira/xtier/connect_string.h"
#include "velmira/xtier/xcache_entry.h"

namespace velmira::testing {
namespace {

// Runs connect strings through derive_db_names and compares the service name and SID it writes
// with the expected text. The call gets each buffer with its capacity and must leave both as
// terminated strings, empty when the connect string gives no such name.
struct Case {
  const char* connect;
  const char* service;
  // Capitals matter here: (SID=Orcl1) must give orcl1, while the SID after host and port keeps its
  // case, as in OrclA.
  const char* sid;
};

TEST(ConnectString, DerivesServiceAndSidNames) {
  const Case cases[] = {
      {"jdbc:zdb:thin:@(DESCRIPTION=(ADDRESS=(HOST=db1)(PORT=6200))"
       "(CONNECT_DATA=(SERVICE_NAME = SALES )))", "sales", ""},
      {"(description=(connect_data=(SID=Orcl1)))", "", "orcl1"},
      {"jdbc:zdb:thin:@db1:6200:OrclA", "", "OrclA"},
      {"db1/sales", "", ""},
      {"(CONNECT_DATA=(Service_Name=\t Hr.Example  ", "hr.example", ""},
      {"host:6200:", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that a name the call leaves unwritten shows up as junk.
    char service[xtier::kServiceNameCap] = "junk";
    char sid[xtier::kSidNameCap] = "junk";
    xtier::derive_db_names(c.connect, service, sizeof service, sid, sizeof sid);
    EXPECT_STREQ(service, c.service) << c.connect;
    EXPECT_STREQ(sid, c.sid) << c.connect;
  }
}

TEST(ConnectString, LongNamesAreCutAtTheirCapacity) {
  std::string connect = "(SERVICE_NAME=" + std::string(400, 'A') + ")";
  char service[xtier::kServiceNameCap];
  char sid[xtier::kSidNameCap];
  xtier::derive_db_names(connect.c_str(), service, sizeof service, sid, sizeof sid);
  // The last byte is for the terminator, so one character fewer than the capacity remains.
  EXPECT_EQ(std::string(service), std::string(xtier::kServiceNameCap - 1, 'a'));
}

TEST(ConnectString, MyTolowerConvertsInPlace) {
  char text[] = "SaLeS_01";
  EXPECT_EQ(xtier::my_tolower(text), text);
  EXPECT_STREQ(text, "sales_01");
}

}  // namespace
}  // namespace velmira::testing
