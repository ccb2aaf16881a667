// The registration message and the heap-dump notice, field for field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/registration.h"

namespace agent {
namespace {

const std::string kTerm = "|\t|\t\t||";

std::vector<std::string> split(const std::string& s, std::size_t max_fields) {
  std::vector<std::string> f;
  std::size_t start = 0;
  while (f.size() + 1 < max_fields) {
    const std::size_t bar = s.find('|', start);
    if (bar == std::string::npos) break;
    f.push_back(s.substr(start, bar - start));
    start = bar + 1;
  }
  f.push_back(s.substr(start));
  return f;
}

RegistrationInfo sample() {
  RegistrationInfo r;
  r.vendor = "Eclipse Adoptium";
  r.version = "17.0.15";
  r.agent_id = "7001";
  r.os_name = "Linux";
  r.user = "app";
  r.log_level = 3;
  r.max_heap_mb = 4096;
  r.cpu_count = 8;
  r.jvm_id_prop = "^";
  r.jvm_group_id_prop = "group-a";
  r.addresses = "10.0.0.7,app1.example.net,";
  r.rmi_port = "1099";
  r.pool = "shop";
  r.optimization_level = "0";
  r.input_arguments = "-Xmx4g -Dx=a|b";
  return r;
}

TEST(AgentRegistration, FifteenFieldsInOrderThenTheTerminator) {
  char out[kFirstMessageMax + 1];
  const std::size_t len = build_registration(sample(), out, sizeof out);
  const std::string m(out, len);
  ASSERT_EQ(m.substr(0, 4), "AJVM");
  ASSERT_EQ(m.substr(m.size() - kTerm.size()), kTerm);
  const auto f = split(m.substr(4, m.size() - 4 - kTerm.size()), 15);
  const std::vector<std::string> want = {"Eclipse Adoptium",
                                         "17.0.15",
                                         "7001",
                                         "Linux",
                                         "app",
                                         "3",
                                         "4096",
                                         "8",
                                         "^",
                                         "group-a",
                                         "10.0.0.7,app1.example.net,",
                                         "1099",
                                         "shop",
                                         "0",
                                         "-Xmx4g -Dx=a|b"};
  EXPECT_EQ(f, want);
}

TEST(AgentRegistration, BarsAndControlBytesInTextFieldsCannotShiftTheFields) {
  RegistrationInfo r = sample();
  r.vendor = "Evil|Vendor";
  r.user = "us\ter";
  r.pool = "";
  r.addresses = "";
  r.rmi_port = "";
  char out[kFirstMessageMax + 1];
  const std::string m(out, build_registration(r, out, sizeof out));
  const auto f = split(m.substr(4, m.size() - 4 - kTerm.size()), 15);
  ASSERT_EQ(f.size(), 15u);
  EXPECT_EQ(f[0], "Evil/Vendor");
  EXPECT_EQ(f[4], "us er");
  EXPECT_EQ(f[10], "");   // an empty address list stays empty (absent)
  EXPECT_EQ(f[11], "");   // no RMI port
  EXPECT_EQ(f[12], "^");  // an empty text field is sent as no value
}

TEST(AgentRegistration, LongInputArgumentsAreCutToTheListenersSingleRead) {
  RegistrationInfo r = sample();
  const std::string args(5000, 'a');
  r.input_arguments = args.c_str();
  char out[4096];
  const std::size_t len = build_registration(r, out, sizeof out);
  EXPECT_LE(len, kFirstMessageMax);
  const std::string m(out, len);
  EXPECT_EQ(m.substr(m.size() - kTerm.size()), kTerm);
  EXPECT_NE(m.find("|shop|0|aaaa"), std::string::npos);
}

TEST(AgentRegistration, HeapNoticeNamesTheAgentAsItRegistered) {
  RegistrationInfo r = sample();
  r.vendor = "A|B";
  char out[kFirstMessageMax + 1];
  const std::string m(out,
                      build_heap_notice(r, "Heap dump written to /d/x.hprof (10 bytes)", out, sizeof out));
  EXPECT_EQ(m, "JVM Heap:A/B|17.0.15|7001|Linux|Heap dump written to /d/x.hprof (10 bytes)" + kTerm);
}

}  // namespace
}  // namespace agent
