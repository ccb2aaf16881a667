// dorvat's side (TLS client) against `openssl s_server` as the console.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "peer_process.h"
#include "securechannel/io_wait.h"
#include "securechannel/yolqv.h"
#include "test_wallets.h"

namespace securechannel::testing {
namespace {

constexpr int kWaitMs = 5000;
constexpr char kPortSlot[] = "<port>";

class ClientSide : public ::testing::Test {
 protected:
  void TearDown() override {
    if (conn_.fd >= 0) conn_abort(conn_);
  }

  int setup(const std::string& dir) {
    std::string loc = "file:" + dir;
    return YolInitializeAllQvStuff(loc.c_str(), test_wallets().password.c_str(), kQvClient);
  }

  // s_server as `who`, requiring a client certificate from the test CA.
  // The port is filled in by dial.
  std::vector<std::string> server(const std::string& who, std::vector<std::string> extra = {}) {
    const auto& w = test_wallets();
    std::vector<std::string> a = {"s_server", "-quiet", "-naccept", "1", "-accept", kPortSlot,
                                  "-cert", w.cert(who), "-key", w.key(who), "-CAfile", w.ca_pem, "-Verify", "1",
                                  "-verify_return_error"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  // Starts the peer on a free port, connects to it and runs our handshake
  // for host. A port taken between its reservation and s_server's bind
  // makes s_server exit at once; another port is tried then.
  int dial(PeerProcess& p, std::vector<std::string> args, const char* host) {
    if (conn_.fd >= 0 || conn_.ssl != nullptr) conn_abort(conn_);  // the previous peer's
    conn_ = Connection{};
    for (int attempt = 0; attempt < 3 && conn_.fd < 0; ++attempt) {
      port_ = reserve_port();
      std::vector<std::string> a = args;
      for (std::string& s : a)
        if (s == kPortSlot) s = "127.0.0.1:" + std::to_string(port_);
      EXPECT_TRUE(p.start(a, test_wallets().root));
      long long end = monotonic_ms() + kWaitMs;
      while (conn_.fd < 0 && monotonic_ms() < end) {
        conn_.fd = connect_loopback(port_, 50);
        if (conn_.fd < 0 && p.wait_exit(0) != -1) break;  // s_server could not bind
      }
    }
    EXPECT_GE(conn_.fd, 0);
    return YolQvCreateNewContext(&conn_, host, kWaitMs);
  }

  std::string read_some(std::size_t room) {
    if (conn_wait_readable(conn_, kWaitMs) != 1) return "<no data>";
    std::string buf(room, '\0');
    ssize_t n = conn_read(conn_, buf.data(), room);
    return n < 0 ? "<error>" : buf.substr(0, static_cast<std::size_t>(n));
  }

  // Refused: no registration byte reaches the console.
  void expect_refused(int rc, PeerProcess& p) {
    EXPECT_NE(rc, 0);
    EXPECT_EQ(conn_.ssl, nullptr);
    EXPECT_FALSE(conn_write_all(conn_, "AJDB registration", 17, 1000));
    conn_abort(conn_);
    p.wait_exit(kWaitMs);
    EXPECT_EQ(p.stdout_text(), "");
  }

  int port_ = 0;
  Connection conn_;
};

TEST_F(ClientSide, ConsoleCertificateMustNameTheHost) {
  struct Case {
    const char* host;
    bool accepted;
  } cases[] = {{"localhost", true}, {"127.0.0.1", true}, {"::1", true},
               {"console.invalid", false}, {"127.0.0.2", false}, {"", false}};
  ASSERT_EQ(setup(test_wallets().dir("agent")), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    PeerProcess p;
    ::testing::internal::CaptureStderr();
    int rc = dial(p, server("console"), c.host);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (!c.accepted) {
      expect_refused(rc, p);
      continue;
    }
    ASSERT_EQ(rc, 0) << err;
    EXPECT_FALSE(conn_.server);
    ASSERT_TRUE(conn_write_all(conn_, "AJDB registration\n", 18, kWaitMs));
    EXPECT_TRUE(p.wait_stdout("AJDB registration\n", kWaitMs));
    ASSERT_TRUE(p.write_stdin("1|xtier01|32768|\n"));
    EXPECT_EQ(read_some(20479), "1|xtier01|32768|\n");
    conn_close(conn_);
  }
}

// dorvat offers the console's default groups, X25519 first with its key
// share, whatever the machine's OpenSSL configuration lists: both ends of
// the link agree in one round trip, and a console that takes none of them
// is refused.
TEST_F(ClientSide, OffersItsGroupsWhateverTheMachineConfigures) {
  struct Case {
    const char* name;
    std::vector<std::string> console;  // s_server's options; none: the machine's list
    int negotiated;                    // 0: refused
  } cases[] = {
      {"console with the machine's list", {}, NID_X25519},
      {"console X25519 only", {"-groups", "X25519"}, NID_X25519},
      {"console P-256 only", {"-groups", "P-256"}, NID_X9_62_prime256v1},
      {"console P-384 only", {"-groups", "P-384"}, 0},
  };
  ASSERT_EQ(setup(test_wallets().dir("agent")), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerProcess p;
    ::testing::internal::CaptureStderr();
    int rc = dial(p, server("console", c.console), "localhost");
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.negotiated == 0) {
      expect_refused(rc, p);
      continue;
    }
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(SSL_get_negotiated_group(conn_.ssl), c.negotiated)
        << OBJ_nid2sn(SSL_get_negotiated_group(conn_.ssl));
    ASSERT_TRUE(conn_write_all(conn_, "AJDB registration\n", 18, kWaitMs));
    EXPECT_TRUE(p.wait_stdout("AJDB registration\n", kWaitMs));
    conn_close(conn_);
  }
}

TEST_F(ClientSide, RefusesConsolesThatFailTheChecks) {
  const auto& w = test_wallets();
  std::string revoking = copy_wallet("agent");
  ASSERT_TRUE(write_crl(revoking, {w.cert("console")}));
  struct Case {
    const char* name;
    std::string wallet;
    std::string who;
    std::vector<std::string> extra;
  } cases[] = {
      {"certificate from another CA", w.dir("agent"), "rogue", {}},
      {"revoked certificate", revoking, "console", {}},
      {"TLS 1.1 only", w.dir("agent"), "console", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(setup(c.wallet), 0);
    PeerProcess p;
    ::testing::internal::CaptureStderr();
    int rc = dial(p, server(c.who, c.extra), "localhost");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Yol Communication : qv initialize SSL handshake error "), std::string::npos) << err;
    expect_refused(rc, p);
  }
}

TEST_F(ClientSide, SessionTicketsDoNotWakeTheWait) {
  ASSERT_EQ(setup(test_wallets().dir("agent")), 0);
  PeerProcess p;
  ASSERT_EQ(dial(p, server("console"), "localhost"), 0);
  // TLS 1.3 tickets follow the handshake; they carry no data.
  EXPECT_EQ(conn_wait_readable(conn_, 500), 0);
  ASSERT_TRUE(p.write_stdin("PING"));
  EXPECT_EQ(read_some(100), "PING");
}

TEST_F(ClientSide, ConsoleOrderlyCloseReadsZeroAndAbruptEndMinusOne) {
  ASSERT_EQ(setup(test_wallets().dir("agent")), 0);
  {
    PeerProcess p;
    ASSERT_EQ(dial(p, server("console"), "localhost"), 0);
    p.close_stdin();  // s_server sends close_notify
    ASSERT_EQ(conn_wait_readable(conn_, kWaitMs), 1);
    char buf[16];
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(conn_read(conn_, buf, sizeof buf), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "Yol Communication client Read :  SSLConnectionClosedGraceful\n"),
              std::string::npos);
    conn_close(conn_);
  }
  {
    PeerProcess p;
    ASSERT_EQ(dial(p, server("console"), "localhost"), 0);
    p.signal(SIGKILL);
    ASSERT_EQ(conn_wait_readable(conn_, kWaitMs), 1);
    char buf[16];
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(conn_read(conn_, buf, sizeof buf), -1);
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace securechannel::testing
