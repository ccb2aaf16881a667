// TLS sessions: making one on a connection with its handshake, reading,
// writing and ending it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "securechannel/io_wait.h"
#include "securechannel/qv_log.h"
#include "securechannel/socket_bio.h"
#include "securechannel/tls_error.h"
#include "securechannel/yolqv.h"
#include "securechannel/yolqv_setup.h"

namespace securechannel {

namespace {

// Sets the name the peer's certificate must carry: an address literal is
// matched against the subjectAltName IP entries, any other text against
// the DNS entries.
bool expect_peer_name(SSL* ssl, const char* host) {
  if (host == nullptr || *host == '\0') return false;
  unsigned char addr[16];
  if (inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1)
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
  return SSL_set1_host(ssl, host) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
}

long qv_read(Connection* conn, char* dest, std::size_t room, const char* word) {
  SSL* ssl = conn->ssl;
  if (ssl == nullptr) {
    conn->last_error = EPROTO;
    errno = EPROTO;
    return -1;
  }
  if (room == 0) return 0;
  dest[0] = '\0';
  std::size_t got = 0;
  // Once some bytes are in, further records are taken only as far as they
  // are already on hand: the rest of the call must not block.
  std::optional<NoWait> no_wait;
  for (;;) {
    TlsErrorScope scope;
    std::size_t n = 0;
    errno = 0;
    int r = SSL_read_ex(ssl, dest + got, room - got, &n);
    int sys = errno;
    if (r == 1) {
      got += n;
      if (got == room || SSL_has_pending(ssl) == 0) return static_cast<long>(got);
      if (!no_wait) no_wait.emplace(ssl);
      continue;
    }
    if (got > 0) return static_cast<long>(got);  // a failure shows on the next read
    TlsOutcome out = tls_outcome(ssl, r, sys);
    if (out.next == TlsNext::kWantRead) {
      // Nothing yet within the socket's receive time-out: no error, the
      // caller waits again.
      conn->last_error = EAGAIN;
      errno = EAGAIN;
      return -1;
    }
    conn->last_error = out.err;
    if (out.next == TlsNext::kClosed) {
      qv_msg("Yol Communication %s Read :  SSLConnectionClosedGraceful\n", word);
      return 0;
    }
    qv_msg("Yol Communication : qvos_Read error : %d \n", out.ssl_error);
    qv_tls_detail();
    errno = conn->last_error;
    return -1;
  }
}

}  // namespace

int qv_new_session(Connection* conn, const char* peer_host) {
  conn->secure = true;
  conn->last_error = 0;
  SSL_CTX* ctx;
  int setup_error;
  int role;
  {
    std::lock_guard<std::mutex> hold(qv_lock);
    ctx = qvos_ctx;
    if (ctx != nullptr) SSL_CTX_up_ref(ctx);
    setup_error = qv_setup_error;
    role = qv_role;
  }
  conn->server = role == kQvServer;
  if (ctx == nullptr) {
    conn->last_error = EPROTO;
    qv_msg("Yol Communication : qv initialize SSL handshake error %d\n", setup_error != 0 ? setup_error : kQvNotSetUp);
    return setup_error != 0 ? setup_error : kQvNotSetUp;
  }
  TlsErrorScope scope;
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the session holds its own reference
  BIO* bio = ssl != nullptr ? new_socket_bio(conn->fd) : nullptr;
  int rc = 0;
  if (ssl == nullptr || bio == nullptr) {
    rc = ENOMEM;
    qv_msg("YOL Communication : QV failed Calling context error num %d\n", rc);
  } else {
    SSL_set_bio(ssl, bio, bio);
    if (conn->server) {
      SSL_set_accept_state(ssl);
    } else {
      SSL_set_connect_state(ssl);
      if (!expect_peer_name(ssl, peer_host)) {
        rc = EINVAL;
        qv_msg("YOL Communication : QV failed Calling context error num %d\n", rc);
        qv_msg("Yol Communication : TLS: no usable console host name to check\n");
      }
    }
  }
  if (rc != 0) {
    qv_tls_detail();
    if (ssl != nullptr) SSL_free(ssl);
    else BIO_free(bio);
    conn->last_error = EPROTO;
    qv_msg("Yol Communication : qv initialize SSL handshake error %d\n", rc);
    return rc;
  }
  // Every write is a whole record or more: Nagle's delay would only hold
  // the last segment of an answer back.
  int one = 1;
  ::setsockopt(conn->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  conn->ssl = ssl;
  return 0;
}

int qv_handshake_step(Connection* conn) {
  SSL* ssl = conn->ssl;
  if (ssl == nullptr) return kQvStepFailed;
  TlsErrorScope scope;
  errno = 0;
  int r = SSL_do_handshake(ssl);
  if (r == 1) return kQvStepDone;
  int sys = errno;
  TlsOutcome out = tls_outcome(ssl, r, sys);
  if (out.next == TlsNext::kWantRead) return kQvStepWantRead;
  if (out.next == TlsNext::kWantWrite) return kQvStepWantWrite;
  scope.keep();  // qv_handshake_failed reads and prints the reason
  conn->last_error = out.err;
  return kQvStepFailed;
}

int qv_handshake_failed(Connection* conn, bool timed_out) {
  int rc = SSL_ERROR_SSL;
  SSL* ssl = conn->ssl;
  if (ssl != nullptr) {
    rc = timed_out ? SSL_ERROR_WANT_READ : SSL_get_error(ssl, -1);
    if (rc == SSL_ERROR_NONE) rc = SSL_ERROR_SSL;
  }
  qv_msg("Yol Communication : qv initialize SSL handshake error %d\n", rc);
  if (timed_out) {
    qv_msg("Yol Communication : TLS: handshake timed out\n");
    conn->last_error = ETIMEDOUT;
  } else if (ssl != nullptr && SSL_get_verify_result(ssl) != X509_V_OK) {
    qv_msg("Yol Communication : TLS: peer certificate refused: %s\n",
           X509_verify_cert_error_string(SSL_get_verify_result(ssl)));
  }
  qv_tls_detail();
  if (conn->last_error == 0) conn->last_error = EPROTO;
  if (ssl != nullptr) SSL_free(ssl);  // no close_notify: the session never was
  conn->ssl = nullptr;
  return rc;
}

int YolQvCreateNewContext(Connection* conn, const char* peer_host, int timeout_ms) {
  long long deadline = monotonic_ms() + timeout_ms;
  int rc = qv_new_session(conn, peer_host);
  if (rc != 0) return rc;
  NonBlocking nb(conn->fd);
  for (;;) {
    int step = qv_handshake_step(conn);
    if (step == kQvStepDone) return 0;
    if (step == kQvStepFailed) return qv_handshake_failed(conn, false);
    int ready = wait_fd(conn->fd, step == kQvStepWantRead ? POLLIN : POLLOUT, deadline);
    if (ready == 0) return qv_handshake_failed(conn, true);
    if (ready < 0) {
      conn->last_error = errno;
      return qv_handshake_failed(conn, false);
    }
  }
}

long YolQvSslClientRead(Connection* conn, char* dest, std::size_t room) {
  return qv_read(conn, dest, room, "client");
}

long YolQvSslServerRead(Connection* conn, char* dest, std::size_t room) {
  return qv_read(conn, dest, room, "Server");
}

long YolQvSslServerWrite(Connection* conn, const char* data, std::size_t length, int timeout_ms) {
  SSL* ssl = conn->ssl;
  if (ssl == nullptr) {
    conn->last_error = EPROTO;
    errno = EPROTO;
    return -1;
  }
  long long deadline = monotonic_ms() + timeout_ms;
  NoWait nb(ssl);
  std::size_t total = 0;
  while (total < length) {
    TlsErrorScope scope;
    std::size_t n = 0;
    errno = 0;
    int r = SSL_write_ex(ssl, data + total, length - total, &n);
    int sys = errno;
    if (r == 1) {
      total += n;  // the next part starts where this one ended
      continue;
    }
    TlsOutcome out = tls_outcome(ssl, r, sys);
    if (out.next == TlsNext::kWantWrite || out.next == TlsNext::kWantRead) {
      int ready = wait_fd(conn->fd, out.next == TlsNext::kWantWrite ? POLLOUT : POLLIN, deadline);
      if (ready > 0) continue;
      conn->last_error = ready == 0 ? ETIMEDOUT : errno;
      qv_msg("Yol Communication : qvos_Write error :- %d \n", out.ssl_error);
      if (ready == 0) qv_msg("Yol Communication : TLS: write timed out\n");
      errno = conn->last_error;
      return -1;
    }
    if (out.next == TlsNext::kClosed) {
      conn->last_error = EPIPE;
      qv_msg("Yol Communication : Server write SSLConnectionClosedGraceful\n");
    } else {
      conn->last_error = out.err;
      qv_msg("Yol Communication : qvos_Write error :- %d \n", out.ssl_error);
      qv_tls_detail();
    }
    errno = conn->last_error;
    return -1;
  }
  return static_cast<long>(total);
}

void Yolqvcleanup(Connection* conn) {
  SSL* ssl = conn->ssl;
  if (ssl == nullptr) return;
  {
    // close_notify is sent if the socket takes it now; the peer's answer is
    // not awaited.
    NoWait nb(ssl);
    TlsErrorScope scope;
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  conn->ssl = nullptr;
}

void qv_set_read_deadline(Connection* conn, long long deadline_ms, int armed_ms) {
  if (conn->ssl != nullptr) set_socket_bio_deadline(SSL_get_rbio(conn->ssl), deadline_ms, armed_ms);
}

int qv_wait_readable(Connection* conn, long long deadline_ms) {
  SSL* ssl = conn->ssl;
  if (SSL_pending(ssl) > 0) return 1;
  // Records read ahead but not yet decrypted are looked at before the
  // socket is waited on: they may hold all that is coming.
  bool look_first = SSL_has_pending(ssl) == 1;
  for (;;) {
    if (!look_first) {
      int r = wait_fd(conn->fd, POLLIN, deadline_ms);
      if (r <= 0) {
        if (r < 0) conn->last_error = errno;
        return r;
      }
    }
    look_first = false;
    // Bytes arrived; they may be a record without data or half a record.
    NoWait nb(ssl);
    TlsErrorScope scope;
    char b;
    std::size_t n = 0;
    int p = SSL_peek_ex(ssl, &b, 1, &n);
    if (p == 1) return 1;
    if (tls_outcome(ssl, p, 0).next != TlsNext::kWantRead) {
      scope.keep();
      return 1;  // the end, or an error: the read reports it
    }
  }
}

void qv_abort(Connection* conn) {
  SSL_free(conn->ssl);  // without SSL_shutdown: no close_notify
  conn->ssl = nullptr;
}

}  // namespace securechannel
