// The simulated agent's TLS client over OpenSSL.
#include "tools/agentsim/tls_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cstdio>

#include "securechannel/socket_bio.h"

namespace agentsim {

namespace {

// Builds a client context from a PKCS#12 wallet and runs TLS sessions made from it on non-blocking
// sockets. TlsClient::open yields the context, TlsLink::connect makes a session from it, and the
// other TlsLink methods work on that session. The handshake and send_all poll the socket for
// whichever direction OpenSSL asks for and try again, while recv never waits and leaves polling to
// its caller. The OpenSSL error queue is cleared before each of these calls because SSL_get_error
// also consults it.
bool wait_for(int fd, short events, int timeout_ms) {
  struct pollfd p = {fd, events, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

std::shared_ptr<TlsClient> TlsClient::open(const std::string& dir, const std::string& password,
                                           const char* groups) {
  std::string path = dir + "/wallet.p12";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "agentsim: cannot open %s\n", path.c_str());
    return nullptr;
  }
  PKCS12* p12 = d2i_PKCS12_fp(f, nullptr);
  std::fclose(f);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cas = nullptr;
  // On success key, cert and cas belong to this function, which frees them below on every path.
  bool ok = p12 != nullptr && PKCS12_parse(p12, password.c_str(), &key, &cert, &cas) == 1;
  PKCS12_free(p12);
  std::shared_ptr<TlsClient> out(new TlsClient());
  SSL_CTX* ctx = ok ? SSL_CTX_new(TLS_client_method()) : nullptr;
  if (ctx != nullptr) {
    // From here out owns the context, so a later failure return frees it through the destructor.
    out->ctx_ = ctx;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    // The store takes its own reference to each certificate. Without CAs cas is null, its count is
    // -1 and the loop does not run.
    for (int i = 0; i < sk_X509_num(cas); ++i) X509_STORE_add_cert(store, sk_X509_value(cas, i));
    ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 && SSL_CTX_use_certificate(ctx, cert) == 1 &&
         SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1 &&
         SSL_CTX_set1_groups_list(ctx, groups) == 1;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A record in one receive, not its header and body in two, as the
    // console reads.
    SSL_CTX_set_read_ahead(ctx, 1);
  }
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(cas, X509_free);
  if (!ok || ctx == nullptr) {
    std::fprintf(stderr, "agentsim: cannot use the wallet %s (wrong password?)\n", path.c_str());
    ERR_clear_error();
    return nullptr;
  }
  return out;
}

// Sessions hold their own reference to the context, so one may outlive this object.
TlsClient::~TlsClient() { SSL_CTX_free(ctx_); }

TlsLink::~TlsLink() {
  if (ssl_ != nullptr) SSL_free(ssl_);
}

bool TlsLink::connect(const TlsClient& client, int fd, const std::string& host, int timeout_ms) {
  fd_ = fd;
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ssl_ = SSL_new(client.ctx());
  if (ssl_ == nullptr) return false;
  // The console may close first: the socket's writes must not raise SIGPIPE.
  BIO* bio = securechannel::new_socket_bio(fd);
  if (bio == nullptr) return false;
  SSL_set_bio(ssl_, bio, bio);
  unsigned char addr[16];
  if (inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1)
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
  else
    SSL_set1_host(ssl_, host.c_str());
  for (;;) {
    ERR_clear_error();
    int r = SSL_connect(ssl_);
    if (r == 1) return true;
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ && wait_for(fd, POLLIN, timeout_ms)) continue;
    if (e == SSL_ERROR_WANT_WRITE && wait_for(fd, POLLOUT, timeout_ms)) continue;
    ERR_clear_error();
    return false;
  }
}

// A write may take only part of the data: of 20000 bytes the first can take one full record of
// 16384, and the loop goes on with 3616. After a wait p and len are unchanged, as OpenSSL requires
// of a repeated write.
bool TlsLink::send_all(const void* data, std::size_t len, int timeout_ms) {
  if (ssl_ == nullptr) return false;
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ERR_clear_error();
    std::size_t n = 0;
    int r = SSL_write_ex(ssl_, p, len, &n);
    if (r == 1) {
      p += n;
      len -= n;
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_WRITE && wait_for(fd_, POLLOUT, timeout_ms)) continue;
    if (e == SSL_ERROR_WANT_READ && wait_for(fd_, POLLIN, timeout_ms)) continue;
    ERR_clear_error();
    return false;
  }
  return true;
}

long TlsLink::recv(void* buf, std::size_t room) {
  if (ssl_ == nullptr) return -1;
  ERR_clear_error();
  std::size_t n = 0;
  int r = SSL_read_ex(ssl_, buf, room, &n);
  short_ = r != 1;
  if (r == 1) return static_cast<long>(n);
  int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return -2;
  ERR_clear_error();
  // Only the peer's close_notify counts as the end of the stream; a connection dropped without it
  // gives -1.
  return e == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

// SSL_has_pending is also true for half a record, which no recv can deliver yet. short_ hides that
// case after an empty recv, so the caller waits on the socket instead of spinning.
bool TlsLink::pending() const {
  return ssl_ != nullptr && (SSL_pending(ssl_) > 0 || (!short_ && SSL_has_pending(ssl_) == 1));
}

void TlsLink::close() {
  if (ssl_ == nullptr) return;
  SSL_shutdown(ssl_);
  ERR_clear_error();
  SSL_free(ssl_);
  // Makes a second close, and the destructor, do nothing; send_all and recv then fail.
  ssl_ = nullptr;
}

}  // namespace agentsim
