// The one reading of SSL_get_error, as a table, and the error-queue scope.
#include "securechannel/tls_error.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>

namespace securechannel::testing {
namespace {

// Tests two pieces of TLS error handling without any connection. The table test hands tls_outcome
// an SSL_get_error value, an errno and a packed queue entry as plain numbers, so it does not
// depend on OpenSSL's error queue. The scope test raises real errors on the calling thread's queue
// and checks what is left of them, and of errno, once a TlsErrorScope has ended.
constexpr unsigned long kUnexpectedEof = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING);
// The same reason number from another library is not an end of stream.
constexpr unsigned long kOtherLibSameReason = ERR_PACK(ERR_LIB_X509, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING);
constexpr unsigned long kVerifyFailed = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED);

TEST(TlsError, OutcomeOfEachSslError) {
  struct Case {
    const char* name;
    int ssl_error;
    // Decides err only in the SSL_ERROR_SYSCALL rows: EPIPE comes back as EPIPE there, but as
    // EPROTO with SSL_ERROR_SSL.
    int sys_errno;
    // Library and reason are packed together and both count: SSL with the unexpected-EOF reason
    // gives ECONNRESET, X509 with the same reason number gives EPROTO.
    unsigned long queued;
    TlsNext next;
    int err;
  } cases[] = {
      {"want read: a receive time-out", SSL_ERROR_WANT_READ, 0, 0, TlsNext::kWantRead, EAGAIN},
      {"want write: a send time-out", SSL_ERROR_WANT_WRITE, 0, 0, TlsNext::kWantWrite, EAGAIN},
      {"close_notify", SSL_ERROR_ZERO_RETURN, 0, 0, TlsNext::kClosed, 0},
      {"system failure keeps its errno", SSL_ERROR_SYSCALL, EPIPE, 0, TlsNext::kFailed, EPIPE},
      {"system failure without errno", SSL_ERROR_SYSCALL, 0, 0, TlsNext::kFailed, ECONNRESET},
      {"stream ends without close_notify", SSL_ERROR_SSL, 0, kUnexpectedEof, TlsNext::kFailed, ECONNRESET},
      {"same reason, other library", SSL_ERROR_SSL, 0, kOtherLibSameReason, TlsNext::kFailed, EPROTO},
      {"protocol failure", SSL_ERROR_SSL, 0, kVerifyFailed, TlsNext::kFailed, EPROTO},
      {"protocol failure, errno ignored", SSL_ERROR_SSL, EPIPE, kVerifyFailed, TlsNext::kFailed, EPROTO},
      {"protocol failure, nothing queued", SSL_ERROR_SSL, 0, 0, TlsNext::kFailed, EPROTO},
      {"a callback's wait: not used here", SSL_ERROR_WANT_X509_LOOKUP, 0, 0, TlsNext::kFailed, EPROTO},
      {"no error at all", SSL_ERROR_NONE, 0, 0, TlsNext::kFailed, EPROTO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsOutcome out = tls_outcome(c.ssl_error, c.sys_errno, c.queued);
    EXPECT_EQ(out.next, c.next);
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(out.ssl_error, c.ssl_error) << "kept for the messages";
  }
}

int queued_errors() {
  int n = 0;
  ERR_set_mark();
  while (ERR_get_error() != 0) ++n;
  ERR_pop_to_mark();
  return n;
}

TEST(TlsError, ScopeEmptiesTheQueueOnEntryAndExitUnlessKept) {
  ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
  ASSERT_EQ(queued_errors(), 1);
  {
    TlsErrorScope scope;
    EXPECT_EQ(queued_errors(), 0) << "stale entries would be read as this call's";
    ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
    // Set last in the block, so the check below shows whether the scope's exit disturbs errno.
    errno = ETIMEDOUT;
  }
  EXPECT_EQ(queued_errors(), 0);
  EXPECT_EQ(errno, ETIMEDOUT) << "errno set for the caller survives";
  {
    TlsErrorScope scope;
    ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
    scope.keep();
  }
  EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_CERTIFICATE_VERIFY_FAILED) << "kept for its report";
  // The kept entry outlives its scope; without this it would stay on the thread's queue for later
  // tests.
  ERR_clear_error();
}

}  // namespace
}  // namespace securechannel::testing
