// The connection type over plain TCP on loopback, and a secure connection
// without a session, which must move no byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include "peer_process.h"
#include "securechannel/connection.h"
#include "securechannel/io_wait.h"

namespace securechannel::testing {
namespace {

struct PlainPair {
  int lfd = -1;
  Connection a;  // our end
  int b = -1;    // the peer's raw socket
  PlainPair() {
    int port = 0;
    lfd = listen_loopback(&port);
    a = plain_connection(connect_loopback(port, 2000));
    b = accept_within(lfd, 2000);
  }
  ~PlainPair() {
    if (a.fd >= 0) conn_close(a);
    if (b >= 0) ::close(b);
    if (lfd >= 0) ::close(lfd);
  }
};

TEST(PlainConnection, WriteAllCompletesThroughASmallSendBuffer) {
  PlainPair p;
  ASSERT_GE(p.b, 0);
  int small = 4096;
  ::setsockopt(p.a.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string payload(2 << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    while (got.size() < payload.size()) {
      ssize_t n = ::recv(p.b, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(conn_write_all(p.a, payload.data(), payload.size(), 10000));
  reader.join();
  EXPECT_TRUE(got == payload);
}

TEST(PlainConnection, WriteAllStopsAtItsDeadline) {
  PlainPair p;
  ASSERT_GE(p.b, 0);
  std::string payload(64 << 20, 'x');  // more than the peer's buffers take without reading
  long long start = monotonic_ms();
  EXPECT_FALSE(conn_write_all(p.a, payload.data(), payload.size(), 300));
  EXPECT_EQ(p.a.last_error, ETIMEDOUT);
  EXPECT_LT(monotonic_ms() - start, 3000);
}

TEST(PlainConnection, WaitReadAndBothCloses) {
  PlainPair p;
  ASSERT_GE(p.b, 0);
  EXPECT_EQ(conn_wait_readable(p.a, 0), 0);
  ASSERT_EQ(::send(p.b, "abcdef", 6, 0), 6);
  EXPECT_EQ(conn_wait_readable(p.a, 2000), 1);
  char buf[4];
  EXPECT_EQ(conn_read(p.a, buf, sizeof buf), 4);
  EXPECT_EQ(conn_read(p.a, buf, sizeof buf), 2);
  ::shutdown(p.b, SHUT_WR);
  EXPECT_EQ(conn_wait_readable(p.a, 2000), 1);
  EXPECT_EQ(conn_read(p.a, buf, sizeof buf), 0);

  // Our abrupt close resets the peer's stream.
  conn_abort(p.a);
  EXPECT_EQ(p.a.fd, -1);
  struct pollfd reset = {p.b, POLLIN, 0};
  EXPECT_EQ(::poll(&reset, 1, 2000), 1);  // the reset has arrived
  EXPECT_EQ(::recv(p.b, buf, sizeof buf, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
}

TEST(PlainConnection, OrderlyCloseGivesThePeerZero) {
  PlainPair p;
  ASSERT_GE(p.b, 0);
  conn_close(p.a);
  char buf[4];
  EXPECT_EQ(::recv(p.b, buf, sizeof buf, 0), 0);
}

// The peer's read once its end is closed: 0 after an orderly close; -1
// (EAGAIN) while it is still open.
ssize_t peer_read(int b) {
  struct pollfd in = {b, POLLIN, 0};
  if (::poll(&in, 1, 2000) != 1) return -1;
  char buf[4];
  return ::recv(b, buf, sizeof buf, MSG_DONTWAIT);
}

TEST(OwnedConnection, ClosesInOrderWhenItsOwnerEnds) {
  PlainPair p;
  ASSERT_GE(p.b, 0);
  {
    OwnedConnection owned(std::exchange(p.a, Connection{}));
    OwnedConnection moved(std::move(owned));
    EXPECT_EQ(owned.get().fd, -1);  // NOLINT(bugprone-use-after-move): a move leaves it empty
    EXPECT_GE(moved.get().fd, 0);
  }
  EXPECT_EQ(peer_read(p.b), 0);
}

TEST(OwnedConnection, ResetClosesAndReleaseHandsOver) {
  PlainPair first;
  PlainPair second;
  ASSERT_GE(first.b, 0);
  ASSERT_GE(second.b, 0);
  OwnedConnection owned(std::exchange(first.a, Connection{}));
  owned.reset(std::exchange(second.a, Connection{}));
  EXPECT_EQ(peer_read(first.b), 0) << "the one held before is closed";
  second.a = owned.release();
  EXPECT_EQ(owned.get().fd, -1);
  ASSERT_EQ(::send(second.b, "x", 1, 0), 1);
  char c;
  EXPECT_EQ(conn_read(second.a, &c, 1), 1) << "released, so still open";
}

TEST(SecureConnectionWithoutSession, MovesNoByte) {
  PlainPair p;
  ASSERT_GE(p.b, 0);
  ASSERT_EQ(::send(p.b, "REGISTER", 8, 0), 8);
  p.a.secure = true;
  char buf[16];
  EXPECT_EQ(conn_wait_readable(p.a, 0), 1);  // so that the caller's read fails at once
  EXPECT_EQ(conn_read(p.a, buf, sizeof buf), -1);
  EXPECT_EQ(p.a.last_error, EPROTO);
  EXPECT_FALSE(conn_write_all(p.a, "answer", 6, 1000));
  EXPECT_EQ(conn_write(p.a, "answer", 6), -1);
  // Nothing reached the peer in the clear.
  EXPECT_EQ(::recv(p.b, buf, sizeof buf, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
}  // namespace securechannel::testing
