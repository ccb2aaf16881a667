// The bare accept loop of the storm benchmark.
#include "bench/tls/bare_server.h"

#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/wire_format.h"
#include "bench/link/bench_util.h"

namespace bench {

namespace {

constexpr char kRequest[] = "1|activethreads|256|\t|\t\t||";

bool ends_with_terminator(const char* buf, std::size_t n) {
  return n >= velmira::kTerminatorLen &&
         std::memcmp(buf + n - velmira::kTerminatorLen, velmira::kTerminator, velmira::kTerminatorLen) == 0;
}

// One agent: the handshake, its first message, one request. False when any
// step fails.
bool serve_one(SSL* ssl, int fd) {
  char buf[4096];
  std::size_t got = 0;
  if (ssl != nullptr && SSL_accept(ssl) != 1) return false;
  while (got < sizeof buf && !ends_with_terminator(buf, got)) {
    int n = ssl != nullptr ? SSL_read(ssl, buf + got, static_cast<int>(sizeof buf - got))
                           : static_cast<int>(::recv(fd, buf + got, sizeof buf - got, 0));
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  const int len = static_cast<int>(sizeof kRequest - 1);
  return ssl != nullptr ? SSL_write(ssl, kRequest, len) == len
                        : ::send(fd, kRequest, len, MSG_NOSIGNAL) == len;
}

}  // namespace

ssl_ctx_st* BareServer::tls_context(const std::string& dir, const std::string& password, const char* groups) {
  std::string path = dir + "/wallet.p12";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  PKCS12* p12 = d2i_PKCS12_fp(f, nullptr);
  std::fclose(f);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cas = nullptr;
  bool ok = p12 != nullptr && PKCS12_parse(p12, password.c_str(), &key, &cert, &cas) == 1;
  PKCS12_free(p12);
  SSL_CTX* ctx = ok ? SSL_CTX_new(TLS_server_method()) : nullptr;
  if (ctx != nullptr) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (int i = 0; i < sk_X509_num(cas); ++i) {
      X509_STORE_add_cert(store, sk_X509_value(cas, i));
      SSL_CTX_add_client_CA(ctx, sk_X509_value(cas, i));
    }
    static const unsigned char kContext[] = "bare";
    ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 && SSL_CTX_use_certificate(ctx, cert) == 1 &&
         SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_set1_groups_list(ctx, groups) == 1 &&
         SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1) == 1;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(cas, X509_free);
  if (!ok) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

BareServer::BareServer(ssl_ctx_st* ctx, int threads) : ctx_(ctx) {
  lfd_ = listen_loopback(&port_);
  // Every thread wakes for a connection; those that lose the race go back
  // to their poll.
  ::fcntl(lfd_, F_SETFL, ::fcntl(lfd_, F_GETFL) | O_NONBLOCK);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

BareServer::~BareServer() {
  std::uint64_t one = 1;
  if (::write(stop_fd_, &one, sizeof one) < 0) std::perror("bare server: stop");
  for (std::thread& t : threads_) t.join();
  ::close(lfd_);
  ::close(stop_fd_);
}

void BareServer::run() {
  std::vector<std::pair<int, SSL*>> served;
  for (;;) {
    struct pollfd p[2] = {{lfd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) break;
    // Blocking, as each thread serves one agent at a time.
    int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // another thread took it
    SSL* ssl = nullptr;
    if (ctx_ != nullptr) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
    }
    if (!serve_one(ssl, fd)) std::fprintf(stderr, "bare server: an agent failed\n");
    served.emplace_back(fd, ssl);
  }
  for (auto& [fd, ssl] : served) {
    if (ssl != nullptr) SSL_free(ssl);
    ::close(fd);
  }
}

}  // namespace bench
