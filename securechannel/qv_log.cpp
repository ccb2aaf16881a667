// Diagnostics of the TLS layer.
#include "securechannel/qv_log.h"

#include <openssl/err.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>

#include "base/fd_write.h"
#include "base/log_line.h"

namespace securechannel {

namespace {

// Formats each message into a fixed stack buffer and writes it out, to standard error for qv_msg
// and standard output for qv_out; qv_tls_detail reports OpenSSL's reason through qv_msg.
constexpr std::size_t kLineMax = 2048;

__attribute__((format(printf, 2, 0))) void vwrite_line(int fd, const char* fmt, va_list ap) {
  char line[kLineMax];
  velmira::write_all_fd(fd, line, velmira::vformat_line(line, sizeof line, fmt, ap));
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
  // Takes the oldest queued entry; the rest are dropped below so that they cannot be mistaken for
  // the cause of a later TLS failure.
  unsigned long e = ERR_get_error();
  if (e != 0) {
    char reason[256];
    ERR_error_string_n(e, reason, sizeof reason);
    qv_msg("Yol Communication : TLS: %s\n", reason);
  }
  ERR_clear_error();
}

}  // namespace securechannel
