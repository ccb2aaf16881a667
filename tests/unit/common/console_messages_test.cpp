/*
 * Each test captures the standard error stream, calls the console message functions and compares
 * the captured text exactly. The log levels, errno and the installed channel are process-wide
 * state, so a test sets what it depends on before it logs. The last test routes messages from
 * several threads into a vector instead, then makes the channel refuse, and finally removes it.
 */
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "base/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace velmira::testing {
namespace {

TEST(ConsoleMessages, LevelThresholdIsExclusive) {
  yolloglevel = 2;
  ::testing::internal::CaptureStderr();
  cons_log(1, "above %d\n", 1);
  cons_log(2, "at %d\n", 2);
  cons_msg("always\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "above 1\nalways\n");
}

TEST(ConsoleMessages, XtierLevelGatesItsOwnMessages) {
  yolloglevel = 9;
  // The general level of 9 would let both messages through, so the loss of the level 3 one shows
  // that this threshold decides: 2 is below 3, 3 is not.
  yolxtierloglevel = 3;
  ::testing::internal::CaptureStderr();
  cons_xtier_log(3, "hidden\n");
  cons_xtier_log(2, "shown\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "shown\n");
}

TEST(ConsoleMessages, PeerTextIsDataNotFormat) {
  ::testing::internal::CaptureStderr();
  cons_msg("YOL Console: Invalid connection from %s:%d\n", "%s%n%x", 7);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "YOL Console: Invalid connection from %s%n%x:7\n");
}

// The system's text for ECONNREFUSED; Windows has a wording of its own.
std::string refused_text() {
#ifdef _WIN32
  char buf[256];
  return platform::sock_error_text(ECONNREFUSED, buf, sizeof buf);
#else
  return "Connection refused";
#endif
}

TEST(ConsoleMessages, PerrorFormUsesErrnoOfTheCall) {
  ::testing::internal::CaptureStderr();
  // Set after the capture starts, because the capture's own file calls may change errno.
  errno = ECONNREFUSED;
  cons_perror("YOL Console: Err Binding to port %d", 4242);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "YOL Console: Err Binding to port 4242: " + refused_text() + "\n");
}

TEST(ConsoleMessages, ErrorFormTakesTheErrorNumberGiven) {
  ::testing::internal::CaptureStderr();
  // A different error from the one passed in, so the text shows which of the two was used.
  errno = EINTR;
  cons_error(ECONNREFUSED, "YOL Console: Err Binding to port %d", 4242);
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "YOL Console: Err Binding to port 4242: " + refused_text() + "\n");
}

TEST(ConsoleMessages, LongMessageIsCutAtTheBuffer) {
  std::string big(5000, 'x');
  ::testing::internal::CaptureStderr();
  cons_msg("%s", big.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr().size(), kConsErrBufSize - 1);
}

TEST(ConsoleMessages, CleanForLogReplacesControlBytes) {
  char out[16];
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the b
  // would join \x1d. The tab is kept.
  clean_for_log(out, sizeof out, "a\x1d" "b\x1b[2Jc\td");
  EXPECT_STREQ(out, "a.b.[2Jc\td");
}

// The channel of the Windows build: every form of message reaches it whole,
// one call per line, from many threads; a line it refuses goes to the
// standard error stream instead.
std::vector<std::string> channel_lines;  // guarded by writeMutex (held by every channel call)
bool channel_accepts = true;
bool record_line(const char* text) {
  if (!channel_accepts) return false;
  channel_lines.emplace_back(text);
  return true;
}

TEST(ConsoleMessages, ChannelTakesEveryLineWholeOrLeavesItToStandardError) {
  channel_lines.clear();
  channel_accepts = true;
  set_console_channel(record_line);
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) cons_msg("thread %d line %d\n", t, i);
    });
  // Joining first fixes the positions below: 8 x 50 = 400 thread lines fill 0 to 399, and the next
  // two calls land at 400 and 401.
  for (auto& th : threads) th.join();
  cons_error(ECONNREFUSED, "YOL Console: Err Binding to port %d", 4242);
  YolConsLogErr("direct\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  {
    // The block releases writeMutex before the next cons_msg, whose channel call needs it.
    velmira::MutexLock hold(writeMutex);
    ASSERT_EQ(channel_lines.size(), 8u * 50 + 2);
    EXPECT_EQ(channel_lines[400], "YOL Console: Err Binding to port 4242: " + refused_text() + "\n");
    EXPECT_EQ(channel_lines[401], "direct\n");
    // The threads' order varies, so only the start of each line is checked.
    for (std::size_t i = 0; i < 400; ++i) EXPECT_EQ(channel_lines[i].rfind("thread ", 0), 0u) << channel_lines[i];
    channel_accepts = false;
  }
  ::testing::internal::CaptureStderr();
  cons_msg("refused %d\n", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "refused 1\n");
  set_console_channel(nullptr);
  ::testing::internal::CaptureStderr();
  cons_msg("plain %d\n", 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "plain 2\n");
}

}  // namespace
}  // namespace velmira::testing
