// The console's side (TLS server) against `openssl s_client` as the agent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "securechannel/io_wait.h"
#include "securechannel/yolqv.h"
#include "securechannel/yolqv_setup.h"
#include "test_wallets.h"

namespace securechannel::testing {
namespace {

constexpr int kWaitMs = 5000;

// Bytes received on fd that nothing has read yet.
int socket_queue(int fd) {
  // Counts raw bytes, TLS framing included, and nothing that OpenSSL has already taken in. A
  // failed call gives -1, which the wait below treats as no new data.
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// True once more than `than` bytes wait on fd, within timeout_ms.
bool wait_socket_queue_above(int fd, int than, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (socket_queue(fd) <= than) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Holds one listener for the whole test and one current connection. A test first runs setup, which
// configures TLS for the process and not for a connection, then accept_peer, which uses that
// configuration; calling setup again changes what the next handshake uses.
class ServerSide : public ::testing::Test {
 protected:
  // The listener must exist before a peer is started, because client() writes its port into the
  // command line.
  void SetUp() override { lfd_ = listen_loopback(&port_); ASSERT_GE(lfd_, 0); }
  void TearDown() override {
    if (conn_.fd >= 0) conn_abort(conn_);
    ::close(lfd_);
  }

  int setup(const std::string& dir, const std::string& password, const char* groups = nullptr) {
    std::string loc = "file:" + dir;
    // Null groups mean the default key-exchange list.
    return YolInitializeAllQvStuff(loc.c_str(), password.c_str(), kQvServer, groups);
  }
  int setup_console(const char* groups = nullptr) {
    return setup(test_wallets().dir("console"), test_wallets().password, groups);
  }

  // s_client as `who` ("" for no certificate), with extra options.
  std::vector<std::string> client(const std::string& who, std::vector<std::string> extra = {}) {
    const auto& w = test_wallets();
    // The peer checks the console too: it must present a certificate from the test CA that names
    // localhost. Without -verify_return_error s_client would report a bad certificate and carry
    // on.
    std::vector<std::string> a = {"s_client", "-connect", "127.0.0.1:" + std::to_string(port_), "-CAfile", w.ca_pem,
                                  "-verify_return_error", "-verify_hostname", "localhost"};
    if (!who.empty()) a.insert(a.end(), {"-cert", w.cert(who), "-key", w.key(who)});
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  // Starts the peer, accepts it and runs our handshake; the result.
  int accept_peer(PeerProcess& p, const std::vector<std::string>& args, int sndbuf = 0) {
    // s_client can connect before the accept below, as the listening socket queues it.
    EXPECT_TRUE(p.start(args, test_wallets().root));
    int fd = accept_within(lfd_, kWaitMs);
    EXPECT_GE(fd, 0);
    // Set before the handshake so that no data has yet been sent through a larger buffer.
    if (sndbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    if (conn_.fd >= 0 || conn_.ssl != nullptr) conn_abort(conn_);  // the previous peer's
    // A fresh value clears last_error, secure and ssl, so the checks that follow see only what
    // this handshake did.
    conn_ = Connection{};
    conn_.fd = fd;
    // No host name is given, since the console does not look for a particular name in the agent's
    // certificate; the client side passes one here.
    return YolQvCreateNewContext(&conn_, nullptr, kWaitMs);
  }

  std::string read_some(std::size_t room) {
    // Failures come back as marker texts, so a failed comparison shows which step went wrong. An
    // orderly close gives an empty string.
    if (conn_wait_readable(conn_, kWaitMs) != 1) return "<no data>";
    std::string buf(room, '\0');
    ssize_t n = conn_read(conn_, buf.data(), room);
    return n < 0 ? "<error>" : buf.substr(0, static_cast<std::size_t>(n));
  }

  // After a refused handshake no byte may move in either direction.
  void expect_refused(int rc) {
    EXPECT_NE(rc, 0);
    // The connection stays marked secure though it has no session. That mark makes the read and
    // write below fail instead of falling back to the bare socket.
    EXPECT_TRUE(conn_.secure);
    EXPECT_EQ(conn_.ssl, nullptr);
    char buf[64];
    EXPECT_EQ(conn_read(conn_, buf, sizeof buf), -1);
    EXPECT_FALSE(conn_write_all(conn_, "REQUEST", 7, 1000));
  }

  int lfd_ = -1;
  int port_ = 0;
  Connection conn_;
};

TEST_F(ServerSide, HandshakeThenBytesBothWays) {
  ASSERT_EQ(setup_console(), 0);
  PeerProcess p;
  ASSERT_EQ(accept_peer(p, client("agent")), 0);
  EXPECT_TRUE(conn_.server);
  ASSERT_TRUE(conn_write_all(conn_, "1|showstack|256\n", 16, kWaitMs));
  EXPECT_TRUE(p.wait_stdout("1|showstack|256", kWaitMs)) << p.stdout_text();
  ASSERT_TRUE(p.write_stdin("answer from agent\n"));
  EXPECT_EQ(read_some(4096), "answer from agent\n");
}

TEST_F(ServerSide, ReadTakesWhatIsDecryptedUpToTheRoom) {
  ASSERT_EQ(setup_console(), 0);
  PeerProcess p;
  ASSERT_EQ(accept_peer(p, client("agent")), 0);
  ASSERT_TRUE(p.write_stdin("0123456789ABCDEFGHIJ"));
  EXPECT_EQ(read_some(8), "01234567");
  // The rest of the record is buffered inside OpenSSL, not on the socket.
  EXPECT_EQ(conn_wait_readable(conn_, 0), 1);
  char buf[100];
  // 20 bytes were sent and 8 taken, so 12 are left. The larger buffer shows that a read returns
  // what is there rather than waiting to fill its room.
  EXPECT_EQ(conn_read(conn_, buf, sizeof buf), 12);
  EXPECT_EQ(std::string(buf, 12), "89ABCDEFGHIJ");
  EXPECT_EQ(conn_wait_readable(conn_, 100), 0);
}

// Records that arrived together are taken in by one receive: the wait
// still sees those not yet decrypted, and one read takes all it has room for.
TEST_F(ServerSide, RecordsReadAheadAreSeenByTheWaitAndTakenByOneRead) {
  ASSERT_EQ(setup_console(), 0);
  PeerProcess p;
  ASSERT_EQ(accept_peer(p, client("agent")), 0);
  // A line is written once the record of the one before is on the socket:
  // a record each, all three there before the first read.
  int queued = socket_queue(conn_.fd);
  for (const char* line : {"one\n", "two\n", "three\n"}) {
    ASSERT_TRUE(p.write_stdin(line));
    // Waiting for growth keeps s_client from reading two lines at once and sending them as one
    // record. The queue grows by more than the text: in TLS 1.3 with a 16-byte tag, the 4 bytes of
    // "one\n" take 5 + 4 + 1 + 16 = 30.
    ASSERT_TRUE(wait_socket_queue_above(conn_.fd, queued, kWaitMs)) << "no record for " << line;
    queued = socket_queue(conn_.fd);
  }
  // Room for exactly the first record's text, so the other two stay behind for the wait to find.
  EXPECT_EQ(read_some(4), "one\n");
  // The other two records are inside OpenSSL; the socket is empty.
  EXPECT_EQ(conn_wait_readable(conn_, 0), 1);
  char buf[100];
  // 4 bytes of "two\n" and 6 of "three\n" from separate records, joined by one read.
  ASSERT_EQ(conn_read(conn_, buf, sizeof buf), 10);
  EXPECT_EQ(std::string(buf, 10), "two\nthree\n");
  EXPECT_EQ(conn_wait_readable(conn_, 100), 0);
}

TEST_F(ServerSide, PeerOrderlyCloseReadsZeroAndAbruptEndMinusOne) {
  ASSERT_EQ(setup_console(), 0);
  {
    PeerProcess p;
    ASSERT_EQ(accept_peer(p, client("agent")), 0);
    ::testing::internal::CaptureStderr();
    p.close_stdin();  // s_client sends close_notify
    // The end of the stream counts as readable, so that the caller goes on to the read that tells
    // how it ended.
    EXPECT_EQ(conn_wait_readable(conn_, kWaitMs), 1);
    char buf[16];
    EXPECT_EQ(conn_read(conn_, buf, sizeof buf), 0);
    // Zero here, together with the read's 0, marks a normal end and not a failure.
    EXPECT_EQ(conn_.last_error, 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "Yol Communication Server Read :  SSLConnectionClosedGraceful\n"),
              std::string::npos);
    conn_close(conn_);
  }
  {
    PeerProcess p;
    ASSERT_EQ(accept_peer(p, client("agent")), 0);
    p.signal(SIGKILL);  // the stream ends without close_notify
    EXPECT_EQ(conn_wait_readable(conn_, kWaitMs), 1);
    char buf[16];
    ::testing::internal::CaptureStderr();
    // An end without close_notify may have cut the data short, so it must not look like the
    // orderly 0 above.
    EXPECT_EQ(conn_read(conn_, buf, sizeof buf), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Yol Communication : qvos_Read error : "),
              std::string::npos);
  }
  {
    // Writing to a peer that has gone fails; it never raises SIGPIPE.
    PeerProcess p;
    ASSERT_EQ(accept_peer(p, client("agent")), 0);
    p.signal(SIGKILL);
    // Waits until the process is gone, so that the kernel has closed its socket before the first
    // write.
    EXPECT_NE(p.wait_exit(kWaitMs), -1);
    std::string payload(1 << 20, 'z');
    ::testing::internal::CaptureStderr();
    bool sent = true;
    // The first writes can still succeed into the local send buffer before the peer's reset is
    // noticed, hence up to 20 tries of 1 MiB.
    for (int i = 0; i < 20 && sent; ++i) sent = conn_write_all(conn_, payload.data(), payload.size(), kWaitMs);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sent);
  }
}

TEST_F(ServerSide, HandshakesOnSeveralThreadsAtOnce) {
  ASSERT_EQ(setup_console(), 0);
  constexpr int kPeers = 4;
  PeerProcess peers[kPeers];
  for (PeerProcess& p : peers) {
    ASSERT_TRUE(p.start(client("agent"), test_wallets().root));
    // Written before anyone has accepted the peer: the pipe holds the line until s_client has
    // finished its handshake.
    ASSERT_TRUE(p.write_stdin("registration\n"));
  }
  Connection conns[kPeers];
  // Connections may be accepted in another order than the peers were started. That does not matter
  // here, since the peers all send the same line.
  for (Connection& c : conns) c.fd = accept_within(lfd_, kWaitMs);
  int results[kPeers];
  std::string got[kPeers];
  std::vector<std::thread> threads;
  for (int i = 0; i < kPeers; ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes only its own
    // elements of the arrays, and these are read after the joins, so no lock is needed.
    threads.emplace_back([&, i] {
      results[i] = YolQvCreateNewContext(&conns[i], nullptr, kWaitMs);
      char buf[64];
      if (results[i] == 0 && conn_wait_readable(conns[i], kWaitMs) == 1) {
        ssize_t n = conn_read(conns[i], buf, sizeof buf);
        if (n > 0) got[i].assign(buf, static_cast<std::size_t>(n));
      }
      conn_close(conns[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kPeers; ++i) {
    EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(got[i], "registration\n") << i;
  }
}

// The console's groups decide, not the peer's or the machine's OpenSSL
// configuration (which on a test machine may well put P-384 first): a peer
// offering only groups outside the setting is refused.
TEST_F(ServerSide, KeyExchangeGroupsFollowTheSetting) {
  // The rows cover overlap and no overlap between the two lists. In "P-256 only, peer X25519
  // first" the peer's preference loses, as P-256 is the one group both sides allow; with P-384
  // admitted, the peer refused under the default list gets through.
  struct Case {
    const char* name;
    const char* console;             // null: the default list
    std::vector<std::string> offer;  // s_client's options
    int negotiated;                  // 0: refused
  } cases[] = {
      {"default, peer X25519", nullptr, {"-groups", "X25519"}, NID_X25519},
      {"default, peer P-256", nullptr, {"-groups", "P-256"}, NID_X9_62_prime256v1},
      {"default, peer with both prefers X25519", nullptr, {"-groups", "X25519:P-256"}, NID_X25519},
      {"default, peer P-384 only", nullptr, {"-groups", "P-384"}, 0},
      {"default, peer P-521 and X448", nullptr, {"-groups", "P-521:X448"}, 0},
      // Its key share is refused; the retry asks for the console's first group.
      {"default, peer preferring P-384 as this machine is set up to",
       nullptr,
       {"-groups", "P-384:P-521:P-256:X25519"},
       NID_X25519},
      {"P-384 admitted, peer P-384 only", "X25519:P-256:P-384", {"-groups", "P-384"}, NID_secp384r1},
      {"P-256 only, peer X25519 first", "P-256", {"-groups", "X25519:P-256"}, NID_X9_62_prime256v1},
      {"P-256 only, peer X25519 only", "P-256", {"-groups", "X25519"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set up anew for each row, because the group list belongs to the process-wide configuration.
    ASSERT_EQ(setup_console(c.console), 0);
    PeerProcess p;
    ::testing::internal::CaptureStderr();
    int rc = accept_peer(p, client("agent", c.offer));
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.negotiated == 0) {
      expect_refused(rc);
      // Comes after expect_refused, which needs the failed connection as the handshake left it.
      conn_abort(conn_);
      continue;
    }
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(SSL_get_negotiated_group(conn_.ssl), c.negotiated)
        << OBJ_nid2sn(SSL_get_negotiated_group(conn_.ssl));
    ASSERT_TRUE(p.write_stdin("registration\n"));
    // A line carried through shows that both ends derived the same keys from the negotiated group.
    EXPECT_EQ(read_some(64), "registration\n");
    conn_close(conn_);
  }
}

TEST_F(ServerSide, OurOrderlyCloseAndAbruptCloseAsThePeerSeesThem) {
  ASSERT_EQ(setup_console(), 0);
  {
    PeerProcess p;
    ASSERT_EQ(accept_peer(p, client("agent")), 0);
    conn_close(conn_);
    EXPECT_EQ(p.wait_exit(kWaitMs), 0);
    // s_client prints this line when its read returns 0, which takes our close_notify; the abrupt
    // close below must not produce it.
    EXPECT_NE(p.stdout_text().find("\nclosed\n"), std::string::npos) << "s_client read 0";
  }
  {
    PeerProcess p;
    ASSERT_EQ(accept_peer(p, client("agent")), 0);
    conn_abort(conn_);
    int st = p.wait_exit(kWaitMs);
    // Only the end of the process is required here; how it saw the connection end is judged from
    // its output.
    EXPECT_NE(st, -1);
    EXPECT_EQ(p.stdout_text().find("\nclosed\n"), std::string::npos) << "s_client read an error";
    EXPECT_NE(p.stderr_text().find("read:errno="), std::string::npos) << p.stderr_text();
  }
}

TEST_F(ServerSide, WriteAcceptedInPartsIsCompleted) {
  ASSERT_EQ(setup_console(), 0);
  PeerProcess p;
  // A small send buffer makes OpenSSL take the text a few records at a time.
  ASSERT_EQ(accept_peer(p, client("agent", {"-quiet"}), 8192), 0);
  std::string payload(3 << 20, '\0');
  // The second term moves the pattern on every 16384 bytes, the largest TLS record, so a lost or
  // swapped record shows. Offset 0 gives 'a'; offset 16384 gives (507904 + 1) % 26 = 21, which is
  // 'v'.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + (i * 31 + i / 16384) % 26);
  EXPECT_TRUE(conn_write_all(conn_, payload.data(), payload.size(), 20000));
  conn_close(conn_);
  // The output file is complete only once s_client has ended, so this precedes the comparison.
  EXPECT_NE(p.wait_exit(20000), -1);
  // Compared inside EXPECT_TRUE so that a failure prints a size and not two 3 MiB texts. Equality
  // relies on -quiet, which keeps session details out of the output.
  EXPECT_TRUE(p.stdout_text() == payload) << "got " << p.stdout_text().size() << " bytes";
}

TEST_F(ServerSide, WriteIsBoundedByItsDeadline) {
  ASSERT_EQ(setup_console(), 0);
  PeerProcess p;
  ASSERT_EQ(accept_peer(p, client("agent", {"-quiet"})), 0);
  // A stopped process keeps its connection open, so the writer meets full buffers and not an
  // error; 64 MiB is more than they hold.
  p.signal(SIGSTOP);  // the peer stops reading
  std::string payload(64 << 20, 'x');
  long long start = monotonic_ms();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(conn_write_all(conn_, payload.data(), payload.size(), 300));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(conn_.last_error, ETIMEDOUT);
  // Ten times the 300 ms bound, leaving room for a slow machine while still catching a write that
  // ignores its deadline.
  EXPECT_LT(monotonic_ms() - start, 3000);
}

TEST_F(ServerSide, RefusesPeersThatFailTheChecks) {
  struct Case {
    const char* name;
    std::string who;
    // OpenSSL 3 permits TLS 1.1 only at security level 0. Without that option the client would
    // give up by itself and the console's own refusal would go untested.
    std::vector<std::string> extra;
  } cases[] = {
      {"certificate from another CA", "rogue", {}},
      {"no client certificate", "", {}},
      {"TLS 1.1 only", "agent", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}},
  };
  ASSERT_EQ(setup_console(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerProcess p;
    ::testing::internal::CaptureStderr();
    int rc = accept_peer(p, client(c.who, c.extra));
    std::string err = ::testing::internal::GetCapturedStderr();
    // Judged on the console's side, because in TLS 1.3 a client finishes its handshake before the
    // server has checked its certificate.
    expect_refused(rc);
    EXPECT_NE(err.find("Yol Communication : qv initialize SSL handshake error "), std::string::npos) << err;
    conn_abort(conn_);
  }
}

TEST_F(ServerSide, CrlRefusesARevokedPeerOnly) {
  const auto& w = test_wallets();
  struct Case {
    const char* name;
    std::vector<std::string> revoked;
    bool accepted;
  } cases[] = {
      {"agent revoked", {w.cert("agent")}, false},
      {"another certificate revoked", {w.cert("console")}, true},
      {"nothing revoked", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The CRL goes into a copy, leaving the shared console wallet as the other tests expect it.
    std::string dir = copy_wallet("console");
    ASSERT_TRUE(write_crl(dir, c.revoked));
    ASSERT_EQ(setup(dir, w.password), 0);
    PeerProcess p;
    ::testing::internal::CaptureStderr();
    int rc = accept_peer(p, client("agent"));
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.accepted) {
      EXPECT_EQ(rc, 0) << err;
    } else {
      expect_refused(rc);
      // The reason is checked as well, so that a refusal for some other cause does not pass as
      // revocation.
      EXPECT_NE(err.find("certificate revoked"), std::string::npos) << err;
    }
    conn_abort(conn_);
  }
}

TEST_F(ServerSide, ResumedSessionOfTheSameClientIsAccepted) {
  ASSERT_EQ(setup_console(), 0);
  std::string sess = test_wallets().root + "/session-" + std::to_string(port_);
  {
    PeerProcess p;
    ASSERT_EQ(accept_peer(p, client("agent", {"-sess_out", sess})), 0);
    // s_client keeps the ticket it has read; a byte from us makes it read.
    ASSERT_TRUE(conn_write_all(conn_, "x", 1, kWaitMs));
    ASSERT_TRUE(p.wait_stdout("x", kWaitMs));
    conn_close(conn_);
    // The session file is used only after the process that writes it has ended.
    ASSERT_EQ(p.wait_exit(kWaitMs), 0);
  }
  PeerProcess p;
  ASSERT_EQ(accept_peer(p, client("agent", {"-sess_in", sess})), 0);
  ASSERT_TRUE(conn_write_all(conn_, "y", 1, kWaitMs));
  // s_client prints "Reused" for a resumed session and "New" for a full handshake, so an accepted
  // connection alone would not prove resumption.
  EXPECT_TRUE(p.wait_stdout("Reused, TLSv1.3", kWaitMs)) << p.stdout_text();
}

TEST_F(ServerSide, FailedSetUpMakesEveryHandshakeFail) {
  const auto& w = test_wallets();
  struct Case {
    const char* name;
    std::string dir;
    std::string password;
    // Text that must appear in the log, tying the failure to the row's own cause. In the modes
    // above, 0620 gives write permission to the group and 0602 to others.
    const char* says;
  } cases[] = {
      {"wrong password", w.dir("console"), "not-the-password", "wrong password"},
      {"group-writable wallet", copy_wallet("console", 0620), w.password, "not writable by group or others"},
      {"world-writable wallet", copy_wallet("console", 0602), w.password, "not writable by group or others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    int rc = setup(c.dir, c.password);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find("Yol Communication : Open wallet error : "), std::string::npos) << err;
    EXPECT_NE(err.find("Yol Communication : setup_auth failed "), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find(w.password), std::string::npos) << "the password is never shown";

    PeerProcess p;
    ::testing::internal::CaptureStderr();
    int hs = accept_peer(p, client("agent"));
    ::testing::internal::GetCapturedStderr();
    // The set-up's error is kept and returned by later handshakes. This also shows that a
    // configuration from an earlier successful set-up is no longer used.
    EXPECT_EQ(hs, rc) << "the handshake fails with the set-up's error";
    expect_refused(hs);
    conn_abort(conn_);
  }
}

TEST_F(ServerSide, PlainAndSilentClientsAreRefusedWithinTheBound) {
  ASSERT_EQ(setup_console(), 0);
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "plain TCP registration");
    // Inside this namespace a plain testing:: means securechannel::testing; GoogleTest's needs the
    // leading colons.
    int c = testing::connect_loopback(port_, kWaitMs);
    ASSERT_GE(c, 0);
    if (!silent) {
      // 29 characters and the closing null make 30 bytes. They form no TLS record, so the
      // handshake can fail without waiting for its time limit.
      ASSERT_GT(::send(c, "AJDB|host|registration|\t|\t\t||", 30, 0), 0);
    }
    conn_ = Connection{};
    conn_.fd = accept_within(lfd_, kWaitMs);
    long long start = monotonic_ms();
    ::testing::internal::CaptureStderr();
    int rc = YolQvCreateNewContext(&conn_, nullptr, 400);
    ::testing::internal::GetCapturedStderr();
    long long took = monotonic_ms() - start;
    // Saved now because expect_refused tries a read and a write, which set last_error themselves.
    int err = conn_.last_error;
    expect_refused(rc);
    if (silent) {
      EXPECT_EQ(err, ETIMEDOUT);
      // A little under the 400 ms bound to allow for rounding. It applies to the silent client
      // alone, as plain text may be refused at once.
      EXPECT_GE(took, 350);
    }
    EXPECT_LT(took, 3000);
    conn_abort(conn_);
    ::close(c);
  }
}

TEST(ServerSetUp, SuiteListOpenSslRejectsIsBadCiphers) {
  const auto& w = test_wallets();
  ASSERT_EQ(Yolsetup_qv(0), 0);
  QvCredential c;
  Wallet wal;
  // Runs the set-up steps one by one to reach the suite list. The credential and the wallet filled
  // in here serve both Yolsetup_ssl calls below.
  ASSERT_EQ(Yolsetup_auth(&c, &wal, w.dir("console").c_str(), w.password.c_str(), 0, kQvServer), 0);
  EXPECT_EQ(c.auth_type, kQvAuthType);
  QvConf cf;
  SSL_CTX* ctx = nullptr;

  const char* broken[] = {"SSL_RSA_WITH_RC4_128_MD5"};
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Yolsetup_ssl(&ctx, &cf, c, wal, broken, 1, kQvServer, kQvVersion), kQvBadCiphers);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx, nullptr);
  EXPECT_NE(err.find("Yol Communication : map cipher error : 29040\n"
                     "Bad cipher(s) found.  Please check the ciphers specified:\n"),
            std::string::npos)
      << err;
  // The rejected names go to standard output and the message to standard error, so both are
  // captured.
  EXPECT_EQ(out, " SSL_RSA_WITH_RC4_128_MD5\n");

  const char* mixed[] = {"SSL_RSA_WITH_RC4_128_MD5", "TLS_AES_256_GCM_SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384"};
  ::testing::internal::CaptureStderr();
  // A name that cannot be mapped is no error while usable suites remain: the same name that failed
  // alone is passed over here.
  EXPECT_EQ(Yolsetup_ssl(&ctx, &cf, c, wal, mixed, 3, kQvServer, kQvVersion), 0);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(cf.role_code, kQvRoleCodeServer);
  // On success the context belongs to the caller, who frees it; the wallet is released separately.
  SSL_CTX_free(ctx);
  wallet_free(&wal);
}

}  // namespace
TEST(ServerSetUp, GroupListOpenSslRejectsIsBadGroups) {
  const auto& w = test_wallets();
  ASSERT_EQ(Yolsetup_qv(0), 0);
  QvCredential c;
  Wallet wal;
  ASSERT_EQ(Yolsetup_auth(&c, &wal, w.dir("console").c_str(), w.password.c_str(), 0, kQvServer), 0);
  QvConf cf;
  // Among the lists are a valid group followed by an unknown one, an empty element between two
  // valid groups, and the name of a cipher suite. One bad element refuses the whole list, unlike
  // the suites above.
  for (const char* groups : {"", "X25519:NoSuchGroup", "P-256::X25519", "SSL_RSA_WITH_RC4_128_MD5"}) {
    SCOPED_TRACE(groups);
    // A non-null marker that is never dereferenced: finding null afterwards proves that the
    // failing call cleared the pointer itself.
    SSL_CTX* ctx = reinterpret_cast<SSL_CTX*>(1);
    ::testing::internal::CaptureStderr();
    // No suite list is passed, so the groups are the only part of the request that can be refused.
    EXPECT_EQ(Yolsetup_ssl(&ctx, &cf, c, wal, nullptr, 0, kQvServer, kQvVersion, groups), kQvBadGroups);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx, nullptr);
    EXPECT_NE(err.find(std::string("Yol Communication : TLS: key-exchange groups refused: ") + groups + "\n"),
              std::string::npos)
        << err;
  }
  // Freed once after the loop, since the failed calls leave the wallet with the caller and the
  // next round uses it again.
  wallet_free(&wal);
}

}  // namespace securechannel::testing
