// Fault injection against dorvat (the test build, as a child process) from
// a console on loopback: console restarts, garbage, over-long and
// byte-by-byte requests, and repeated worker time-outs and faults. Every
// case ends with dorvat alive and answering, and its descriptors, threads
// and memory (from /proc/<pid>) back where they were; each prints its
// counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "fake_console.h"
#include "process_counts.h"

namespace dorvat::testing {
namespace {

using fault_test::ProcessCounts;
using std::chrono::milliseconds;

struct Session {
  FakeConsole console;
  DorvatProcess agent;
  ProcessCounts before;
  explicit Session(std::vector<std::string> extra) : agent(plain_args(console, std::move(extra))) {
    EXPECT_TRUE(accept()) << agent.err();
    // A first answer, so that the worker and its scratch space are in the
    // baseline.
    EXPECT_EQ(console.exchange("2|showstack|256"), "DB Agent");
    before = fault_test::steady_counts(agent.pid());
  }
  bool accept() {
    return console.accept_agent(milliseconds(10000)) && console.read_message().substr(0, 4) == "AJDB";
  }
  // dorvat answers, still runs, and holds what it held before.
  void finish(const std::string& name) {
    EXPECT_EQ(console.exchange("2|showstack|256"), "DB Agent");
    EXPECT_EQ(agent.wait_exit(milliseconds(10)), -1) << agent.err();
    ProcessCounts after = fault_test::settled_counts(before, agent.pid());
    fault_test::print_counts(name, before, after);
    EXPECT_LE(after.fds, before.fds);
    EXPECT_LE(after.threads, before.threads);
    EXPECT_LT(after.rss_kb - before.rss_kb, fault_test::kRssGrowthLimitKb);
  }
};

// The console goes away (closing, resetting, or dropping the link in the
// middle of a request) and comes back, again and again.
TEST(DorvatFaults, ConsoleRestarts) {
  Session s({"yolconsretry=1"});
  for (int round = 0; round < 6; ++round) {
    switch (round % 3) {
      case 0:
        break;
      case 1: {
        struct linger hard = {1, 0};  // reset, as a killed console's kernel does
        ::setsockopt(s.console.link(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
      }
      case 2:
        s.console.send_raw("2|showst");  // half a request
        break;
    }
    s.console.close_link();
    ASSERT_TRUE(s.accept()) << "round " << round << "\n" << s.agent.err();
    EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
  }
  s.finish("dorvat-console-restarts");
}

// Garbage, binary bytes, over-long requests and requests that arrive one
// byte at a time; over-long ones cost the link, which dorvat rebuilds.
TEST(DorvatFaults, GarbageOverlongAndSplitRequests) {
  Session s({"yolconsretry=1"});
  std::mt19937 rng(17);
  for (int i = 0; i < 20; ++i) {
    std::string junk;
    for (int n = 0; n < 200; ++n) junk.push_back(static_cast<char>(rng() % 256));
    s.console.send_raw(junk + kTerm);
    s.console.read_available(milliseconds(50));
  }
  for (const char* text : {"|||", "2|", "4|NoProcessing|", "4|NoProcessing|yolloglevel|", "9|nosuch|1",
                           "2|xtier01|x|y|z|", "2|xtier01|99999999999999999999|1.2.3.4.5|-1|"}) {
    s.console.send_raw(std::string(text) + kTerm);
    s.console.read_available(milliseconds(100));
  }
  EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");

  for (int i = 0; i < 3; ++i) {
    s.console.send_raw(std::string(30000, 'x'));
    ::shutdown(s.console.link(), SHUT_WR);
    ASSERT_TRUE(s.accept()) << s.agent.err();
    EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
  }

  const std::string split = std::string("4|NoProcessing|yolretry|4") + kTerm;
  for (char c : split) {
    s.console.send_raw(std::string(1, c));
    std::this_thread::sleep_for(milliseconds(2));
  }
  EXPECT_EQ(s.console.read_message(), "Changed yolretry to 4");
  s.finish("dorvat-garbage-overlong-split");
}

// Worker time-outs (the worker is cancelled and replaced) and faults
// inside requests, one after another and interleaved.
TEST(DorvatFaults, RepeatedWorkerTimeOutsAndFaults) {
  Session s({"yolconstimeout=1"});
  const char* fault_form = "partial Unable to complete Request Error Code 0x[0-9a-f]{8}, 1, Try Again\x1F";
  for (int i = 0; i < 6; ++i) {
    if (i % 2 == 0)
      EXPECT_EQ(s.console.exchange("2|testhook_block", milliseconds(5000)), "Request TIMED OUT\x1F");
    else
      EXPECT_THAT(s.console.exchange("2|testhook_fault"), ::testing::MatchesRegex(fault_form));
    EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
  }
  for (int i = 0; i < 4; ++i)
    EXPECT_THAT(s.console.exchange("2|testhook_fault"), ::testing::MatchesRegex(fault_form));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(s.console.exchange("2|testhook_block", milliseconds(5000)), "Request TIMED OUT\x1F");
  s.finish("dorvat-worker-time-outs-and-faults");
}

}  // namespace
}  // namespace dorvat::testing
