// Diagnostic lines: formatting, the cut at the line limit, the system's text.
#include "base/log_line.h"

#include <cstring>

#include "base/bounded_text.h"
#include "base/platform.h"

namespace velmira {

std::size_t vformat_line(char* line, std::size_t cap, const char* fmt, std::va_list ap) noexcept {
  vformat_text(line, cap, fmt, ap);
  return strnlen(line, cap);
}

std::size_t vformat_error_line(char* line, std::size_t cap, int err, const char* fmt,
                               std::va_list ap) noexcept {
  std::size_t len = vformat_line(line, cap, fmt, ap);
  char sys[kSystemErrorTextMax];
  const char* text = platform::sock_error_text(err, sys, sizeof sys);
  format_text(line + len, cap - len, ": %s\n", text);
  return strnlen(line, cap);
}

std::size_t format_error_line(char* line, std::size_t cap, int err, const char* fmt, ...) noexcept {
  std::va_list ap;
  va_start(ap, fmt);
  std::size_t len = vformat_error_line(line, cap, err, fmt, ap);
  va_end(ap);
  return len;
}

}  // namespace velmira
