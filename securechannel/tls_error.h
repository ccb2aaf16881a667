// OpenSSL's error state, held in one place: a scope that empties the
// thread's error queue around a TLS call, and the one reading of a failed
// call's SSL_get_error.
//
// Any thread; the error queue is per thread.
#pragma once

struct ssl_st;

namespace securechannel {

// Empties this thread's OpenSSL error queue when made, as a TLS call needs
// so that SSL_get_error reads its own failure, and again when it ends,
// unless keep() was called: a failure whose reason is still to be printed
// (qv_tls_detail, qv_handshake_failed) keeps its entries for that.
class TlsErrorScope {
 public:
  TlsErrorScope();
  ~TlsErrorScope();
  TlsErrorScope(const TlsErrorScope&) = delete;
  TlsErrorScope& operator=(const TlsErrorScope&) = delete;
  void keep() { keep_ = true; }

 private:
  bool keep_ = false;
};

// What a TLS call that did not succeed asks of its caller.
enum class TlsNext {
  kWantRead,   // wait until the socket is readable, then call again
  kWantWrite,  // wait until the socket is writable, then call again
  kClosed,     // the peer ended the session in order (close_notify)
  kFailed,     // the session cannot go on
};

struct TlsOutcome {
  TlsNext next;
  int ssl_error;  // SSL_get_error's value, which the messages print
  int err;        // the errno value to leave on the connection: EAGAIN for
                  // a wait (a socket time-out), 0 at an orderly close, the
                  // system's value or ECONNRESET at an abrupt end, EPROTO
                  // for any other failure
};

// The outcome of SSL_get_error value ssl_error, given errno as the call
// left it (sys_errno) and the first entry of the error queue (queued; 0
// for none).
TlsOutcome tls_outcome(int ssl_error, int sys_errno, unsigned long queued);

// The same for the call on ssl that returned ret; read before the queue
// is emptied.
TlsOutcome tls_outcome(ssl_st* ssl, int ret, int sys_errno);

}  // namespace securechannel
