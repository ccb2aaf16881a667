// The simulated agent's TLS side, on OpenSSL directly (a peer independent
// of the console's own TLS layer): a client context from an agent wallet
// (DIR/wallet.p12 with its certificate, key and trusted CAs), and the
// session of one connection.
//
// Thread-safety: a TlsClient may be shared by agents on any threads; one
// TlsLink is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

namespace agentsim {

class TlsClient {
 public:
  // The key-exchange groups a Java agent's TLS stack offers, X25519 first
  // (its key share), whatever this machine's OpenSSL configuration lists.
  static constexpr const char* kJavaAgentGroups = "X25519:P-256:P-384:P-521:X448";

  // Opens dir/wallet.p12 with password; the client offers groups. Null (a
  // message on the standard error stream, never the password) when it
  // cannot be opened or groups is not a list OpenSSL takes.
  static std::shared_ptr<TlsClient> open(const std::string& dir, const std::string& password,
                                         const char* groups = kJavaAgentGroups);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  ssl_ctx_st* ctx() const { return ctx_; }

 private:
  TlsClient() = default;
  ssl_ctx_st* ctx_ = nullptr;
};

// One TLS session on a connected socket, which it switches to non-blocking
// mode; host is the name the console's certificate must carry.
class TlsLink {
 public:
  TlsLink() = default;
  ~TlsLink();
  TlsLink(const TlsLink&) = delete;
  TlsLink& operator=(const TlsLink&) = delete;

  // Runs the handshake within timeout_ms. False on failure.
  bool connect(const TlsClient& client, int fd, const std::string& host, int timeout_ms);
  // Sends all len bytes (waiting as needed, at most timeout_ms for each
  // part). False on error.
  bool send_all(const void* data, std::size_t len, int timeout_ms = 30000);
  // Up to room bytes: the count, 0 at the end of the stream, -1 on error,
  // -2 when nothing is there yet.
  long recv(void* buf, std::size_t room);
  // Bytes on hand that a recv can take without waiting on the socket:
  // decrypted ones, or records read ahead that have not been looked at
  // since the last recv came back without data.
  bool pending() const;
  // Sends close_notify (not awaited) and frees the session.
  void close();

 private:
  ssl_st* ssl_ = nullptr;
  int fd_ = -1;
  bool short_ = false;  // the last recv found only part of a record
};

}  // namespace agentsim
