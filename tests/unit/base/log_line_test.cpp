// The shared form of diagnostic lines.
#include "base/log_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "base/platform.h"

namespace velmira::testing {
namespace {

std::string line_of(std::size_t cap, const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 2, 3)));
std::string line_of(std::size_t cap, const char* fmt, ...) {
  char line[64];
  std::va_list ap;
  va_start(ap, fmt);
  std::size_t len = vformat_line(line, cap, fmt, ap);
  va_end(ap);
  EXPECT_LT(len, cap);
  EXPECT_EQ(len, std::string(line).size());
  return line;
}

std::string error_line_of(std::size_t cap, int err, const char* prefix) {
  char line[64];
  std::size_t len = format_error_line(line, cap, err, "%s", prefix);
  EXPECT_LT(len, cap);
  EXPECT_EQ(len, std::string(line).size());
  return line;
}

// The platform's text for ECONNREFUSED, which the lines carry (its
// wording is checked with the console's messages).
std::string refused_text() {
  char buf[kSystemErrorTextMax];
  return platform::sock_error_text(ECONNREFUSED, buf, sizeof buf);
}

TEST(LogLine, FormatsAndCutsAtTheLimit) {
  EXPECT_EQ(line_of(64, "port %d of %s\n", 7, "%s%n"), "port 7 of %s%n\n");
  EXPECT_EQ(line_of(8, "%s", "0123456789"), "0123456");
  EXPECT_EQ(line_of(1, "%s", "gone"), "");
}

TEST(LogLine, ErrorFormAddsTheSystemTextAndIsCutAsAWhole) {
  const std::string full = "bind 4242: " + refused_text() + "\n";
  EXPECT_EQ(error_line_of(64, ECONNREFUSED, "bind 4242"), full);
  EXPECT_EQ(error_line_of(64, ECONNREFUSED, ""), ": " + refused_text() + "\n");
  // One byte short: the line end is what goes.
  EXPECT_EQ(error_line_of(full.size(), ECONNREFUSED, "bind 4242"), full.substr(0, full.size() - 1));
  // A prefix that fills the line leaves no room for the reason.
  EXPECT_EQ(error_line_of(6, ECONNREFUSED, "bind 4242"), "bind ");
}

TEST(LogLine, ErrorFormTakesTheErrorGivenNotErrno) {
  errno = EINTR;
  EXPECT_EQ(error_line_of(64, ECONNREFUSED, "x"), "x: " + refused_text() + "\n");
  EXPECT_EQ(errno, EINTR);
}

}  // namespace
}  // namespace velmira::testing
