// OpenSSL's error queue and SSL_get_error, read in one place.
#include "securechannel/tls_error.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>

namespace securechannel {

TlsErrorScope::TlsErrorScope() { ERR_clear_error(); }

// The caller may have set errno for its own caller just before the scope
// ends: it survives.
TlsErrorScope::~TlsErrorScope() {
  if (keep_) return;
  int saved = errno;
  ERR_clear_error();
  errno = saved;
}

TlsOutcome tls_outcome(int ssl_error, int sys_errno, unsigned long queued) {
  switch (ssl_error) {
    case SSL_ERROR_WANT_READ:
      return {TlsNext::kWantRead, ssl_error, EAGAIN};
    case SSL_ERROR_WANT_WRITE:
      return {TlsNext::kWantWrite, ssl_error, EAGAIN};
    case SSL_ERROR_ZERO_RETURN:
      return {TlsNext::kClosed, ssl_error, 0};
    case SSL_ERROR_SYSCALL:
      return {TlsNext::kFailed, ssl_error, sys_errno != 0 ? sys_errno : ECONNRESET};
    default:
      // A stream that ends without close_notify is a reset, not damage.
      if (ERR_GET_LIB(queued) == ERR_LIB_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return {TlsNext::kFailed, ssl_error, ECONNRESET};
      return {TlsNext::kFailed, ssl_error, EPROTO};
  }
}

TlsOutcome tls_outcome(ssl_st* ssl, int ret, int sys_errno) {
  int e = SSL_get_error(ssl, ret);
  return tls_outcome(e, sys_errno, ERR_peek_error());
}

}  // namespace securechannel
