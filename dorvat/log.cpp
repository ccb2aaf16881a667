// Diagnostic lines of the DB agent.
#include "dorvat/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/fd_write.h"

namespace dorvat {

std::atomic<int> yolloglevel{3};

namespace {

void write_line(const char* text, std::size_t len) { velmira::write_all_fd(STDERR_FILENO, text, len); }

void vwrite(const char* fmt, va_list ap) {
  char line[kLogLineMax];
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  if (n < 0) return;
  std::size_t len = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  write_line(line, len);
}

void vperror(int saved_errno, const char* fmt, va_list ap) {
  char line[kLogLineMax];
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  if (n < 0) return;
  std::size_t len = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  char reason[256];
  const char* r = strerror_r(saved_errno, reason, sizeof reason);
  std::snprintf(line + len, sizeof line - len, ": %s\n", r);
  write_line(line, strnlen(line, sizeof line));
}

}  // namespace

void dv_msg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vwrite(fmt, ap);
  va_end(ap);
}

void dv_log(int threshold, const char* fmt, ...) {
  if (!log_above(threshold)) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite(fmt, ap);
  va_end(ap);
}

void dv_perror(const char* fmt, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, fmt);
  vperror(saved, fmt, ap);
  va_end(ap);
  errno = saved;
}

void dv_log_perror(int threshold, const char* fmt, ...) {
  int saved = errno;
  if (!log_above(threshold)) return;
  va_list ap;
  va_start(ap, fmt);
  vperror(saved, fmt, ap);
  va_end(ap);
  errno = saved;
}

}  // namespace dorvat
