// Diagnostic lines of the DB agent.
#include "dorvat/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "base/fd_write.h"
#include "base/log_line.h"

namespace dorvat {

// Formats each message into a fixed stack buffer and writes it to standard error in one piece. The
// threshold variants test the level first, so a suppressed message costs no formatting.
std::atomic<int> yolloglevel{3};

namespace {

void write_line(const char* text, std::size_t len) { velmira::write_all_fd(STDERR_FILENO, text, len); }

__attribute__((format(printf, 1, 0))) void vwrite(const char* fmt, va_list ap) {
  char line[kLogLineMax];
  write_line(line, velmira::vformat_line(line, sizeof line, fmt, ap));
}

__attribute__((format(printf, 2, 0))) void vperror(int saved_errno, const char* fmt, va_list ap) {
  char line[kLogLineMax];
  write_line(line, velmira::vformat_error_line(line, sizeof line, saved_errno, fmt, ap));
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
  // Taken first because formatting and writing may change errno; it is put back at the end so the
  // caller can still test it.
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
