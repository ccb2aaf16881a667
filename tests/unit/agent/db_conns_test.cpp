// Database connections from the kernel's tables: fixture lines, and the
// real tables of this process with a loopback "database".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "agent/db_conns.h"

namespace agent {
namespace {

TEST(AgentDbConns, TableLines) {
  // 127.0.0.1:40112 -> 127.0.0.1:5432 established, inode 98765.
  const std::string v4 =
      "   3: 0100007F:9CB0 0100007F:1538 01 00000000:00000000 00:00000000 00000000  1000        0 98765 1 "
      "0000000000000000 20 4 30 10 -1\n";
  DbConn c;
  ASSERT_TRUE(parse_tcp_line(v4.c_str(), v4.size(), false, &c));
  EXPECT_EQ(c.local_port, 40112);
  EXPECT_EQ(c.remote_port, 5432);
  EXPECT_STREQ(c.remote_addr, "127.0.0.1");
  EXPECT_EQ(c.inode, 98765u);
  // The same connection in tcp6, IPv4-mapped.
  const std::string v6 =
      "   0: 0000000000000000FFFF00000100007F:9CB0 0000000000000000FFFF00000100007F:1538 01 "
      "00000000:00000000 "
      "00:00000000 00000000  1000        0 4242 1 0000000000000000 20 4 30 10 -1\n";
  ASSERT_TRUE(parse_tcp_line(v6.c_str(), v6.size(), true, &c));
  EXPECT_STREQ(c.remote_addr, "127.0.0.1");
  EXPECT_EQ(c.inode, 4242u);
  const std::string native6 =
      "   1: 00000000000000000000000001000000:9CB0 00000000000000000000000001000000:1538 01 "
      "00000000:00000000 "
      "00:00000000 00000000  1000        0 77 1\n";
  ASSERT_TRUE(parse_tcp_line(native6.c_str(), native6.size(), true, &c));
  EXPECT_STREQ(c.remote_addr, "::1");
  // A listening socket, the header and a damaged line are not connections.
  for (std::string bad :
       {std::string("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   "
                    "uid  timeout inode\n"),
        std::string("   0: 00000000:1538 00000000:0000 0A 00000000:00000000 00:00000000 00000000 "
                    "    0        0 555 1\n"),
        std::string("   3: 0100007F:9CB0 0100007G:1538 01 0:0 0:0 0 1 0 98765\n"),
        std::string("   3: 0100007F:9CB0\n")}) {
    EXPECT_FALSE(parse_tcp_line(bad.c_str(), bad.size(), false, &c)) << bad;
  }
}

// A loopback "database" and a client connection of this process: the
// client port and the client's descriptor are found; the server's side
// (remote port not the database port) is not listed.
TEST(AgentDbConns, FoundInThisProcessesTables) {
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  const int db_port = ntohs(a.sin_port);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int accepted = ::accept(server, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  sockaddr_in local{};
  len = sizeof local;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);

  const int ports[] = {1, db_port};
  DbConn found[kMaxDbConns];
  const std::size_t n = find_db_conns("/proc/self", ports, 2, found, kMaxDbConns);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(found[0].local_port, ntohs(local.sin_port));
  EXPECT_EQ(found[0].remote_port, db_port);
  EXPECT_EQ(found[0].fd, client);
  EXPECT_EQ(socket_inode_of_fd("/proc/self", client), found[0].inode);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_EQ(socket_inode_of_fd("/proc/self", p[0]), 0u);
  ::close(p[0]);
  ::close(p[1]);
  ::close(client);
  ::close(accepted);
  ::close(server);
}

// A table read while it changes can repeat a line; the connection is
// listed once. A fixture process folder: its tables and one descriptor.
TEST(AgentDbConns, ARepeatedTableLineIsListedOnce) {
  char dir[] = "/tmp/db-conns-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string root = dir;
  ASSERT_EQ(::mkdir((root + "/fd").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root + "/net").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("socket:[98765]", (root + "/fd/7").c_str()), 0);
  const std::string line =
      "   3: 0100007F:9CB0 0100007F:1538 01 00000000:00000000 00:00000000 00000000  1000        0 98765 1 "
      "0000000000000000 20 4 30 10 -1\n";
  std::FILE* f = std::fopen((root + "/net/tcp").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(("  sl  local_address rem_address   st\n" + line + line).c_str(), f);
  std::fclose(f);
  const int ports[] = {5432};
  DbConn found[kMaxDbConns];
  const std::size_t n = find_db_conns(root.c_str(), ports, 1, found, kMaxDbConns);
  std::remove((root + "/net/tcp").c_str());
  ::unlink((root + "/fd/7").c_str());
  ::rmdir((root + "/net").c_str());
  ::rmdir((root + "/fd").c_str());
  ::rmdir(dir);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(found[0].fd, 7);
  EXPECT_EQ(found[0].local_port, 40112);
}

// The kernel's tables list the whole network namespace: a connection to
// the database port that only another process holds is not this
// process's, while this process's own one is still found.
TEST(AgentDbConns, AnotherProcessesConnectionIsNotListed) {
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  // ready: the child says it is connected; hold: it keeps the connection
  // until the parent closes this pipe.
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool ok = ::connect(c, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    const char b = ok ? 'c' : 'x';
    if (::write(ready[1], &b, 1) != 1) ::_exit(1);
    char x;
    while (::read(hold[0], &x, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(said, 'c');
  const int others = ::accept(server, nullptr, nullptr);
  ASSERT_GE(others, 0);
  const int mine = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(mine, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int accepted = ::accept(server, nullptr, nullptr);
  sockaddr_in local{};
  len = sizeof local;
  ::getsockname(mine, reinterpret_cast<sockaddr*>(&local), &len);

  const int ports[] = {ntohs(a.sin_port)};
  DbConn found[kMaxDbConns];
  const std::size_t n = find_db_conns("/proc/self", ports, 1, found, kMaxDbConns);
  ::close(hold[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(found[0].local_port, ntohs(local.sin_port));
  EXPECT_EQ(found[0].fd, mine);
  ::close(mine);
  ::close(accepted);
  ::close(others);
  ::close(server);
}

}  // namespace
}  // namespace agent
