// The floor a registration storm is measured against: a bare accept loop on
// a few threads, straight on OpenSSL (or plain TCP), with the console's
// certificate, trust and key-exchange groups, that does for each agent only
// what a registration must: accept, the handshake, reading the first
// message up to its terminator, and one request written back. It keeps the
// connections open until it is stopped.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace bench {

class BareServer {
 public:
  // TLS with the wallet dir/wallet.p12 opened with password; null ctx()
  // when it cannot be used.
  static ssl_ctx_st* tls_context(const std::string& dir, const std::string& password, const char* groups);

  // Listens on 127.0.0.1 with threads threads; ctx null: plain TCP. The
  // context stays the caller's.
  BareServer(ssl_ctx_st* ctx, int threads);
  ~BareServer();  // stops, closes every connection
  BareServer(const BareServer&) = delete;
  BareServer& operator=(const BareServer&) = delete;

  int port() const { return port_; }

 private:
  void run();

  ssl_ctx_st* ctx_;
  int lfd_ = -1;
  int port_ = 0;
  int stop_fd_ = -1;  // an eventfd, signalled once at the end
  std::vector<std::thread> threads_;
};

}  // namespace bench
