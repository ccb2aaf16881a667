// The worker of dorvat: request time-out with cancel and replacement, a
// fault inside a request, and the state the next request finds. Uses the
// test-only requests of the test build ("testhook_block" blocks in the
// kernel until cancelled, "testhook_fault" writes to a page without
// access).
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "fake_console.h"

namespace dorvat::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct Session {
  FakeConsole console;
  DorvatProcess agent;
  explicit Session(std::vector<std::string> extra)
      : agent(plain_args(console, std::move(extra))) {
    if (console.accept_agent()) console.read_message();
  }
  // An "xtier01" request that finds the console's own end of the link.
  std::string xtier_for_console() {
    return console.exchange("2|xtier01|" + std::to_string(console.port()) + "|127.0.0.1|" +
                            std::to_string(::getpid()) + "|");
  }
  std::string xtier_expected() {
    return std::to_string(::getpid()) + "," + std::to_string(console.agent_port()) + ",|";
  }
};

TEST(DorvatWorker, TimedOutRequestIsAnsweredAndANewWorkerServesTheNext) {
  Session s({"yolconstimeout=1", "yolloglevel=5"});
  ASSERT_EQ(s.xtier_for_console(), s.xtier_expected());
  const int fds_before = s.agent.open_fds();

  auto start = Clock::now();
  EXPECT_EQ(s.console.exchange("2|testhook_block", milliseconds(5000)), "Request TIMED OUT\x1F");
  auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(900));
  EXPECT_LT(took, milliseconds(4000));
  EXPECT_TRUE(s.agent.wait_for_err("YOL Agent: Request TIMED OUT\n"));
  EXPECT_TRUE(s.agent.wait_for_err(" created after TIMEOUT\n"));

  // The next requests go to the new worker and find the tables whole.
  EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
  EXPECT_EQ(s.xtier_for_console(), s.xtier_expected());

  // Repeated time-outs leave no descriptor behind.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(s.console.exchange("2|testhook_block", milliseconds(5000)), "Request TIMED OUT\x1F");
  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolloglevel|5"), "Changed yolloglevel to 5");
  EXPECT_EQ(s.agent.open_fds(), fds_before);
}

TEST(DorvatWorker, FaultGivesTheErrorAnswerAndTheNextRequestIsServed) {
  Session s({"yolconstimeout=5"});
  std::string answer = s.console.exchange("2|testhook_fault");
  // The partial answer, then the error with the diagnostic code and 0x1F.
  const char* form = "partial Unable to complete Request Error Code 0x[0-9a-f]{8}, 1, Try Again\x1F";
  EXPECT_THAT(answer, ::testing::MatchesRegex(form));
  EXPECT_TRUE(s.agent.wait_for_err("YOL Agent: Completion Diagnostic Code 0x"));

  EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
  EXPECT_EQ(s.xtier_for_console(), s.xtier_expected());
  // A second fault is caught as well: the handler is installed again for
  // every request.
  EXPECT_THAT(s.console.exchange("2|testhook_fault"), ::testing::MatchesRegex(form));
  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolretry|3"), "Changed yolretry to 3");
  EXPECT_EQ(s.agent.wait_exit(milliseconds(100)), -1);  // still running
}

// The sanitizer builds run the program under the same sanitizer; its report
// on standard error fails the test even when the program runs on.
TEST(DorvatHarness, ASanitizerReportOfTheProgramFailsTheTest) {
  EXPECT_EQ(sanitizer_report("YOL Agent: started\n"), "");
  EXPECT_EQ(sanitizer_report("x\n==1==WARNING: ThreadSanitizer: data race (pid=1)\n  #0 f\n"),
            "==1==WARNING: ThreadSanitizer: data race (pid=1)\n  #0 f\n");
  EXPECT_EQ(sanitizer_report("a.cpp:3:5: runtime error: signed integer overflow\n"),
            "a.cpp:3:5: runtime error: signed integer overflow\n");
#if defined(__SANITIZE_THREAD__)
  EXPECT_NONFATAL_FAILURE(
      {
        Session s({});
        EXPECT_EQ(s.console.exchange("2|testhook_race"), "raced");
      },
      "WARNING: ThreadSanitizer: data race");
#else
  Session s({});
  EXPECT_EQ(s.console.exchange("2|testhook_race"), "raced");
#endif
}

}  // namespace
}  // namespace dorvat::testing
