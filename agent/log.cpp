// The agent's diagnostic lines.
#include "agent/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/bounded_text.h"
#include "base/fd_write.h"

namespace agent {

std::atomic<int> agent_log_level{0};

namespace {

constexpr char kPrefix[] = "YOL Agent: ";

void write_line(const char* fmt, std::va_list ap, const char* reason) {
  char line[kAgentLogLineMax + 1];
  velmira::copy_text(line, kPrefix);
  std::size_t len = std::strlen(line);
  velmira::vformat_text(line + len, sizeof line - len, fmt, ap);
  len = std::strlen(line);
  if (reason != nullptr) {
    velmira::format_text(line + len, sizeof line - len, ": %s", reason);
    len = std::strlen(line);
  }
  if (len > 0 && line[len - 1] != '\n') {
    if (len == sizeof line - 1) --len;
    line[len++] = '\n';
    line[len] = '\0';
  }
  velmira::write_all_fd(STDERR_FILENO, line, len);
}

}  // namespace

void agent_msg(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  write_line(fmt, ap, nullptr);
  va_end(ap);
}

void agent_log(int threshold, const char* fmt, ...) {
  if (!agent_log_above(threshold)) return;
  std::va_list ap;
  va_start(ap, fmt);
  write_line(fmt, ap, nullptr);
  va_end(ap);
}

void agent_perror(int threshold, const char* fmt, ...) {
  if (!agent_log_above(threshold)) return;
  char reason[256];
  const int err = errno;
  const char* text = strerror_r(err, reason, sizeof reason);
  std::va_list ap;
  va_start(ap, fmt);
  write_line(fmt, ap, text);
  va_end(ap);
}

}  // namespace agent
