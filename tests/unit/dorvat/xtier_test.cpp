// "xtier01" against the real kernel: server processes forked by the test
// hold connections from loopback clients, and the answer must name, for
// each listed process, the client port of its first matching socket.
// Cross-checked with ss(8), an independent reader of the same tables.
// Every case runs with the TCP tables read both ways: through sock_diag
// and from the /proc/net text, which must give the same tables and the
// same answers.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/net.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dorvat/xtier/host_addr.h"
#include "dorvat/xtier/net_data.h"
#include "dorvat/xtier/proc_net.h"
#include "dorvat/xtier/tcp_diag.h"
#include "dorvat/xtier/walk_crew.h"
#include "dorvat/xtier/xtier01.h"

namespace dorvat::testing {
namespace {

std::string answer_for(const std::string& params) {
  static char out[1024000];
  a_xtierfn01(params.c_str(), out, sizeof out);
  return out;
}

int bound_port(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                 : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// A listening socket, and server processes that each hold a set of
// accepted connections until the farm ends. The client ends stay in the
// test process.
class Farm {
 public:
  struct Server {
    pid_t pid;
    int first_port;            // client port of its lowest-numbered descriptor
    std::set<int> ports;       // client ports of all its connections
  };

  explicit Farm(bool ipv6_listener = false) {
    listener_ = ipv6_listener ? socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)
                              : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ipv6_listener) {
      // An IPv6 socket on the IPv4-mapped loopback address: its IPv4
      // clients appear in /proc/net/tcp6 with mapped addresses. Native
      // IPv6 clients reach a second listener on ::1, same port.
      int off = 0;
      setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
      EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      listener6_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int on = 1;
      setsockopt(listener6_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      a.sin6_addr = in6addr_loopback;
      a.sin6_port = htons(static_cast<uint16_t>(bound_port(listener_)));
      EXPECT_EQ(bind(listener6_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      EXPECT_EQ(listen(listener6_, 64), 0);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    EXPECT_EQ(listen(listener_, 4096), 0);
    port_ = bound_port(listener_);
    EXPECT_EQ(pipe2(release_, O_CLOEXEC), 0);
  }

  ~Farm() {
    // Client ends first, with a reset, so no server end lingers in
    // TIME_WAIT on a port a later test may be given.
    for (int fd : clients_) close(fd);
    close(release_[1]);
    for (const Server& s : servers_) waitpid(s.pid, nullptr, 0);
    close(release_[0]);
    close(listener_);
    if (listener6_ >= 0) close(listener6_);
  }

  int port() const { return port_; }

  // A server process holding count connections from source (an IPv4
  // address text, or "::1" for a native IPv6 client).
  Server add_server(int count, const std::string& source = "127.0.0.1") {
    std::vector<int> accepted;
    Server s{0, 0, {}};
    for (int i = 0; i < count; ++i) {
      int c = connect_client(source);
      if (c < 0) {
        ADD_FAILURE() << "connect " << i;
        break;
      }
      clients_.push_back(c);
      bool native = source.find(':') != std::string::npos;
      int a = accept4(native ? listener6_ : listener_, nullptr, nullptr, SOCK_CLOEXEC);
      accepted.push_back(a);
      s.ports.insert(bound_port(c));
    }
    std::sort(accepted.begin(), accepted.end());
    s.first_port = peer_port(accepted.front());
    s.pid = fork();
    if (s.pid == 0) hold(accepted);
    for (int fd : accepted) close(fd);
    servers_.push_back(s);
    return s;
  }

 private:
  int connect_client(const std::string& source) {
    bool v6 = source.find(':') != std::string::npos;
    int c = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Closing with a reset leaves no TIME_WAIT entries behind.
    linger l{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    int rc;
    if (v6) {
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      to.sin6_addr = in6addr_loopback;
      to.sin6_port = htons(static_cast<uint16_t>(port_));
      rc = connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } else {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source.c_str(), &from.sin_addr);
      bind(c, reinterpret_cast<sockaddr*>(&from), sizeof from);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<uint16_t>(port_));
      rc = connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    if (rc != 0) {
      close(c);
      return -1;
    }
    return c;
  }

  static int peer_port(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  }

  // The child: keeps only its connections and waits for the release.
  [[noreturn]] void hold(const std::vector<int>& keep) {
    std::set<int> k(keep.begin(), keep.end());
    k.insert(release_[0]);
    k.insert(0);
    k.insert(1);
    k.insert(2);
    int last = -1;
    for (int fd : k) {
      if (fd > last + 1) close_range(static_cast<unsigned>(last + 1), static_cast<unsigned>(fd - 1), 0);
      last = fd;
    }
    close_range(static_cast<unsigned>(last + 1), ~0u, 0);
    char c;
    while (read(release_[0], &c, 1) > 0) {
    }
    _exit(0);
  }

  int listener_ = -1;
  int listener6_ = -1;
  int port_ = 0;
  int release_[2] = {-1, -1};
  std::vector<int> clients_;
  std::vector<Server> servers_;
};

std::string pair(const Farm::Server& s) { return std::to_string(s.pid) + "," + std::to_string(s.first_port) + ","; }

std::string request(const Farm& farm, const std::string& host, const std::string& pids) {
  return std::to_string(farm.port()) + "|" + host + "|" + pids + "|";
}

// Distinct sockets in the (sorted) socket table. Connections in TIME_WAIT
// (inode 0) may match the key as well, and a table that changes while it
// is read may show an entry twice.
std::size_t live_entries() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < totalnet; ++i)
    n += NetData[i].inode != 0 && (i == 0 || NetData[i].inode != NetData[i - 1].inode);
  return n;
}

std::string table_lines(int port) {
  char hex[16];
  std::snprintf(hex, sizeof hex, ":%04X ", port);
  std::string cmd = std::string("grep -h '") + hex + "' /proc/net/tcp";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char line[512];
  while (p != nullptr && fgets(line, sizeof line, p) != nullptr) out += line;
  if (p != nullptr) pclose(p);
  return out;
}

pid_t gone_pid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  waitpid(p, nullptr, 0);
  return p;
}

// pid -> client ports of its established connections to port, from ss.
std::map<int, std::set<int>> ss_view(int port) {
  std::map<int, std::set<int>> out;
  std::string cmd = "ss -tnpH state established '( sport = :" + std::to_string(port) + " )' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[4096];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::istringstream in(line);
    std::string recvq, sendq, local, peer;
    in >> recvq >> sendq >> local >> peer;
    int peer_port = std::stoi(peer.substr(peer.rfind(':') + 1));
    std::string text = line;
    for (std::size_t at = text.find("pid="); at != std::string::npos; at = text.find("pid=", at + 4)) {
      if (std::isdigit(static_cast<unsigned char>(text[at + 4])))
        out[std::stoi(text.substr(at + 4))].insert(peer_port);
    }
  }
  pclose(p);
  return out;
}

// The live entries of the table of the last request, sorted.
std::vector<std::pair<std::uint32_t, std::uint32_t>> live_table() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::size_t i = 0; i < totalnet; ++i)
    if (NetData[i].inode != 0) out.emplace_back(NetData[i].inode, NetData[i].port);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const char* source_name(const ::testing::TestParamInfo<TcpTableSource>& info) {
  return info.param == TcpTableSource::kSockDiag ? "SockDiag" : "ProcNet";
}

class DorvatXtier : public ::testing::TestWithParam<TcpTableSource> {
 protected:
  static void SetUpTestSuite() {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_cur < 8192 && r.rlim_max > r.rlim_cur) {
      r.rlim_cur = std::min<rlim_t>(r.rlim_max, 8192);
      setrlimit(RLIMIT_NOFILE, &r);
    }
    open_proc_net_files();
  }
  void SetUp() override {
    set_host_primary_address("");
    if (set_tcp_table_source(GetParam()) != GetParam()) GTEST_SKIP() << "sock_diag is not available here";
  }
  void TearDown() override { set_tcp_table_source(TcpTableSource::kSockDiag); }
};

INSTANTIATE_TEST_SUITE_P(Sources, DorvatXtier,
                         ::testing::Values(TcpTableSource::kSockDiag, TcpTableSource::kProcNet), source_name);

TEST_P(DorvatXtier, ProcessesInListOrderGoneAndNonNumericSkipped) {
  Farm farm;
  Farm::Server a = farm.add_server(3);
  Farm::Server b = farm.add_server(2);
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1", std::to_string(b.pid) + "," + std::to_string(a.pid))),
            pair(b) + pair(a) + "|");
  // A process that is gone and an item that is not a number are left out.
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1",
                               "x1," + std::to_string(a.pid) + "," + std::to_string(gone_pid()) + ",,+5," +
                                   std::to_string(b.pid))),
            pair(a) + pair(b) + "|");
  // A final comma adds no item; text after the list's bar is ignored.
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1", std::to_string(a.pid) + ",") + "trailing"), pair(a) + "|");
  // No match at all: the test process holds only client ends, and no
  // process serves another port.
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1", std::to_string(getpid()))), "|");
  EXPECT_EQ(answer_for(std::to_string(farm.port() + 1 == 65536 ? 1 : farm.port() + 1) + "|127.0.0.1|" +
                       std::to_string(a.pid) + "|"),
            "|");
  // The other client host has no connections to the port.
  EXPECT_EQ(answer_for(request(farm, "10.0.0.1", std::to_string(a.pid))), "|");
}

TEST_P(DorvatXtier, MalformedParametersAreAnsweredWithTheirErrors) {
  struct Row {
    std::string params, answer;
  } rows[] = {
      {"abc", "ERROR Invalid parameters abc for xtier01"},
      {"6200", "ERROR Invalid parameters 6200 for xtier01"},
      {"6200|", "ERROR Invalid parameters 6200| for xtier01"},
      {"6200|10.0.0.1", "ERROR Invalid parameters 10.0.0.1 for xtier01"},
      {"6200|10.0.0.300|1|", "ERROR: DB Agent Invalid Client Host 10.0.0.300\n"},
      {"6200|dbhost|1|", "ERROR: DB Agent Invalid Client Host dbhost\n"},
      {"6200||1|", "ERROR: DB Agent Invalid Client Host \n"},
      // Over the limits: a 48-character client host, 1,024 characters after the port.
      {"6200|" + std::string(48, '1') + "|1|", "ERROR Invalid parameters " + std::string(48, '1') + "|1| for xtier01"},
      {"6200|10.0.0.1|" + std::string(1015, '1'), "ERROR Invalid parameters 6200|10.0.0.1|" + std::string(1015, '1') +
                                                      " for xtier01"},
  };
  for (const Row& r : rows) EXPECT_EQ(answer_for(r.params), r.answer) << r.params.substr(0, 40);
  // At the limits: 47 characters of host, 1,023 after the port.
  EXPECT_EQ(answer_for("6200|" + std::string(47, '1') + "|1|"),
            "ERROR: DB Agent Invalid Client Host " + std::string(47, '1') + "\n");
  EXPECT_EQ(answer_for("6200|10.0.0.1|" + std::string(1014, '1')), "|");
}

TEST_P(DorvatXtier, IPv4MappedConnectionsAreFoundNativeIPv6AreNot) {
  Farm farm(true);
  Farm::Server mapped = farm.add_server(2, "127.0.0.1");
  Farm::Server native = farm.add_server(2, "::1");
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1", std::to_string(native.pid) + "," + std::to_string(mapped.pid))),
            pair(mapped) + "|");
}

TEST_P(DorvatXtier, LoopbackSecondPassWhenTheClientIsTheDatabaseHost) {
  Farm farm;
  Farm::Server from_primary = farm.add_server(2, "127.0.0.2");
  Farm::Server over_loopback = farm.add_server(3, "127.0.0.1");
  const std::string pids = std::to_string(over_loopback.pid) + "," + std::to_string(from_primary.pid);

  // The database host's primary address is 127.0.0.2 here.
  set_host_primary_address("127.0.0.2");
  EXPECT_EQ(answer_for(request(farm, "127.0.0.2", pids)), pair(over_loopback) + pair(from_primary) + "|");
  EXPECT_EQ(live_entries(), 5u) << table_lines(farm.port());

  // Without a primary address there is no second pass.
  set_host_primary_address("");
  EXPECT_EQ(answer_for(request(farm, "127.0.0.2", pids)), pair(from_primary) + "|");

  set_host_primary_address("127.0.0.1");
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1", pids)), pair(over_loopback) + "|");
  EXPECT_EQ(live_entries(), 3u);
}

TEST(DorvatXtierPasses, SecondPassOnlyForTheHostsOwnAddressOtherThanLoopback) {
  EXPECT_TRUE(loopback_pass_due("10.1.2.3", "10.1.2.3"));
  EXPECT_FALSE(loopback_pass_due("10.1.2.4", "10.1.2.3"));
  EXPECT_FALSE(loopback_pass_due("10.1.2.3", ""));
  // 127.0.0.1 as the client on a host whose primary address is 127.0.0.1:
  // the pass would repeat the first.
  EXPECT_FALSE(loopback_pass_due("127.0.0.1", "127.0.0.1"));
  EXPECT_TRUE(loopback_pass_due("127.0.1.1", "127.0.1.1"));
}

TEST_P(DorvatXtier, ThousandsOfConnectionsAgreeWithSs) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur < 8192) GTEST_SKIP() << "needs 8192 descriptors, the limit is " << r.rlim_cur;
  Farm farm;
  std::vector<Farm::Server> servers;
  for (int i = 0; i < 4; ++i) servers.push_back(farm.add_server(1000));
  std::string pids, expected;
  for (const Farm::Server& s : servers) {
    pids += std::to_string(s.pid) + ",";
    expected += pair(s);
  }
  // The matched lines of /proc/net/tcp alone are far above 32 KiB here.
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1", pids)), expected + "|");
  EXPECT_EQ(live_entries(), 4000u);
  // The same answer with the walk shared by the helper threads, the test
  // process (client ends only) and a gone process in the list as well.
  walk_crew_start();
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1", std::to_string(getpid()) + "," + pids + std::to_string(gone_pid()))),
            expected + "|");
  walk_crew_stop();

  std::map<int, std::set<int>> ss = ss_view(farm.port());
  if (ss.empty()) GTEST_SKIP() << "ss shows no processes here";
  for (const Farm::Server& s : servers) {
    ASSERT_EQ(ss.count(s.pid), 1u) << s.pid;
    EXPECT_EQ(ss[s.pid], s.ports) << s.pid;
    EXPECT_EQ(ss[s.pid].count(s.first_port), 1u);
  }
}

// The walk meets sockets before the table that holds them exists: with the
// table published only after every directory was read, each process is
// answered from the inodes kept during its walk, or, when it kept more
// than its room, walked again. The answers are those of a walk after the
// dump, with and without the helper threads.
TEST_P(DorvatXtier, SocketsMetBeforeTheTableExistsAreMatchedInDirectoryOrder) {
  Farm farm;
  Farm::Server one = farm.add_server(1);
  Farm::Server three = farm.add_server(3);
  Farm::Server many = farm.add_server(40);
  // The test process holds only client ends and the listener: sockets the
  // table does not hold.
  const std::string pids = std::to_string(many.pid) + "," + std::to_string(getpid()) + "," +
                           std::to_string(one.pid) + "," + std::to_string(gone_pid()) + "," +
                           std::to_string(three.pid);
  const std::string expected = pair(many) + pair(one) + pair(three) + "|";
  struct Row {
    const char* what;
    WalkOrder order;
    std::size_t seen_cap;
  } rows[] = {
      {"table while walking", WalkOrder::kOverlapped, kWalkSeenPerThread},
      {"table after the walk", WalkOrder::kTableAfterWalk, kWalkSeenPerThread},
      {"after the walk, room for one inode", WalkOrder::kTableAfterWalk, 1},
      {"after the walk, no room", WalkOrder::kTableAfterWalk, 0},
  };
  for (bool crew : {false, true}) {
    if (crew) walk_crew_start();
    for (const Row& r : rows) {
      walk_crew_set_test_order(r.order, r.seen_cap);
      EXPECT_EQ(answer_for(request(farm, "127.0.0.1", pids)), expected)
          << r.what << (crew ? ", crew" : ", alone");
    }
    walk_crew_set_test_order(WalkOrder::kOverlapped, kWalkSeenPerThread);
    if (crew) walk_crew_stop();
  }
}

TEST(DorvatWalkCrew, ThreadsFollowTheListUpToTheCpusAndTheCap) {
  struct Row {
    std::size_t count;
    long cpus;
    int threads;
  } rows[] = {
      {0, 15, 1},   {1, 15, 1},  {2, 15, 2},  {7, 15, 7}, {8, 15, 8},
      {100, 15, 8}, {100, 4, 4}, {100, 1, 1}, {3, 0, 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(walk_threads_for(r.count, r.cpus), r.threads) << r.count << " items, " << r.cpus << " cpus";
  EXPECT_GE(walk_usable_cpus(), 1);
}

// Both sources against one fixture: IPv4, IPv4-mapped and native IPv6
// connections, with and without the loopback pass. The tables (not only
// the answers) must be the same.
TEST(DorvatXtierSources, SockDiagAndTextTablesAgree) {
  open_proc_net_files();
  if (tcp_table_source() != TcpTableSource::kSockDiag) GTEST_SKIP() << "sock_diag is not available here";
  Farm v4;
  Farm::Server primary = v4.add_server(3, "127.0.0.2");
  Farm::Server loopback = v4.add_server(2, "127.0.0.1");
  Farm v6(true);
  Farm::Server mapped = v6.add_server(2, "127.0.0.1");
  Farm::Server native = v6.add_server(2, "::1");
  // The tables hold every connection of the namespace to the farm's port:
  // another program's connection to that port on another address counts
  // only as the farm's client ports are kept.
  auto ports_of = [](const Farm::Server& a, const Farm::Server& b) {
    std::set<int> both = a.ports;
    both.insert(b.ports.begin(), b.ports.end());
    return both;
  };
  struct Case {
    const Farm& farm;
    std::string primary, client, pids;
    std::size_t live;
    std::set<int> farm_ports;
  } cases[] = {
      {v4, "127.0.0.2", "127.0.0.2", std::to_string(loopback.pid) + "," + std::to_string(primary.pid), 5,
       ports_of(primary, loopback)},
      {v4, "", "127.0.0.2", std::to_string(primary.pid) + "," + std::to_string(loopback.pid), 3,
       ports_of(primary, loopback)},
      {v6, "", "127.0.0.1", std::to_string(native.pid) + "," + std::to_string(mapped.pid), 2,
       ports_of(native, mapped)},
  };
  for (const Case& c : cases) {
    set_host_primary_address(c.primary.c_str());
    std::string answers[2];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tables[2];
    int k = 0;
    for (TcpTableSource source : {TcpTableSource::kSockDiag, TcpTableSource::kProcNet}) {
      ASSERT_EQ(set_tcp_table_source(source), source);
      answers[k] = answer_for(request(c.farm, c.client, c.pids));
      tables[k] = live_table();
      std::erase_if(tables[k++], [&](const auto& e) { return c.farm_ports.count(static_cast<int>(e.second)) == 0; });
    }
    EXPECT_EQ(answers[0], answers[1]) << c.client << " " << c.primary;
    EXPECT_EQ(tables[0], tables[1]) << c.client << " " << c.primary;
    EXPECT_EQ(tables[0].size(), c.live) << c.client << " " << c.primary;
  }
  set_host_primary_address("");

  // One dump of both tables gives what a dump of each gives.
  if (tcp_diag_dumps_both()) {
    const std::uint32_t addrs[] = {htonl(INADDR_LOOPBACK)};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got[2];
    DiagFound found{};
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(net_data_ensure());
      totalnet = 0;
      if (k == 0) {
        ASSERT_EQ(tcp_diag_collect(kTcpBoth, static_cast<unsigned>(v6.port()), addrs, 1, found), DiagResult::kDone);
        EXPECT_EQ(found[0][0], 0u);  // the mapped connections live in tcp6 only
        EXPECT_EQ(found[1][0], 2u);
      } else {
        ASSERT_EQ(tcp_diag_collect(kTcp4, static_cast<unsigned>(v6.port()), addrs, 1, found), DiagResult::kDone);
        ASSERT_EQ(tcp_diag_collect(kTcp6, static_cast<unsigned>(v6.port()), addrs, 1, found), DiagResult::kDone);
      }
      got[k] = live_table();
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0].size(), 2u);
  }
  set_tcp_table_source(TcpTableSource::kSockDiag);
}

// A dump left unread (the worker was cancelled or faulted while it was
// being read) does not disturb the next request.
TEST(DorvatXtierSources, DumpLeftUnreadIsDropped) {
  open_proc_net_files();
  if (tcp_table_source() != TcpTableSource::kSockDiag) GTEST_SKIP() << "sock_diag is not available here";
  Farm farm;
  Farm::Server s = farm.add_server(300);
  const std::uint32_t addrs[] = {htonl(INADDR_LOOPBACK)};
  ASSERT_TRUE(tcp_diag_request(kTcp4, static_cast<unsigned>(farm.port()), addrs, 1));
  // The next dump is read whole from the kernel, not replaced by the text.
  ASSERT_TRUE(net_data_ensure());
  totalnet = 0;
  DiagFound found{};
  ASSERT_EQ(tcp_diag_collect(kTcp4, static_cast<unsigned>(farm.port()), addrs, 1, found), DiagResult::kDone);
  EXPECT_EQ(found[0][0], 300u);
  ASSERT_TRUE(tcp_diag_request(kTcp6, static_cast<unsigned>(farm.port()), addrs, 1));
  EXPECT_EQ(answer_for(request(farm, "127.0.0.1", std::to_string(s.pid))), pair(s) + "|");
  EXPECT_EQ(live_entries(), 300u);
  EXPECT_EQ(tcp_table_source(), TcpTableSource::kSockDiag);
}

// Where a sandbox refuses netlink sockets, the text tables are chosen at
// set-up, the log says so once, and the answers are the same. Run in a
// child process that installs the sandbox's filter on itself.
TEST(DorvatXtierSources, WithoutSockDiagTheTextTablesAreUsed) {
  Farm farm;
  Farm::Server s = farm.add_server(2);
  const std::string params = request(farm, "127.0.0.1", std::to_string(s.pid));
  int out[2], err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  pid_t child = fork();
  if (child == 0) {
#if defined(__NR_socketcall)
    // 32-bit x86 glibc makes sockets through socketcall, whose arguments sit
    // in memory the filter cannot read: the child refuses every new socket.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketcall, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_SOCKET, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
#else
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
#endif
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) _exit(2);
    dup2(err[1], 2);
    open_proc_net_files();
    std::string text = tcp_table_source() == TcpTableSource::kProcNet ? answer_for(params) : "still sock_diag";
    if (write(out[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  auto drain = [](int fd) {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return got;
  };
  std::string answer = drain(out[0]);
  std::string log = drain(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filters here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(answer, pair(s) + "|");
  EXPECT_EQ(log,
            "YOL DB Agent: sock_diag unavailable, TCP socket tables read from /proc/net: Operation not permitted\n");
}

}  // namespace
}  // namespace dorvat::testing
