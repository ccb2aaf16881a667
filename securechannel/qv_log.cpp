// Diagnostics of the TLS layer.
#include "securechannel/qv_log.h"

#include <openssl/err.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/fd_write.h"

namespace securechannel {

namespace {

constexpr std::size_t kLineMax = 2048;

void vwrite_line(int fd, const char* fmt, va_list ap) {
  char line[kLineMax];
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  if (n < 0) return;
  std::size_t len = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  velmira::write_all_fd(fd, line, len);
}

}  // namespace

void qv_msg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vwrite_line(STDERR_FILENO, fmt, ap);
  va_end(ap);
}

void qv_out(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vwrite_line(STDOUT_FILENO, fmt, ap);
  va_end(ap);
}

void qv_tls_detail() {
  unsigned long e = ERR_get_error();
  if (e != 0) {
    char reason[256];
    ERR_error_string_n(e, reason, sizeof reason);
    qv_msg("Yol Communication : TLS: %s\n", reason);
  }
  ERR_clear_error();
}

}  // namespace securechannel
