// The console session of dorvat, driven by a console listener on
// loopback: registration, PING, request assembly, settings, keep-alive
// and reconnection.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "fake_console.h"

namespace dorvat::testing {
namespace {

using std::chrono::milliseconds;

std::string uname_sr() {
  FILE* p = popen("uname -sr", "r");
  char line[256] = "";
  if (p == nullptr || fgets(line, sizeof line, p) == nullptr) line[0] = '\0';
  if (p != nullptr) pclose(p);
  std::string s = line;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::set<std::string> interface_addresses() {
  std::set<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char a[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, a, sizeof a);
    out.insert(a);
  }
  freeifaddrs(list);
  return out;
}

// A started agent whose registration has been read.
struct Session {
  FakeConsole console;
  DorvatProcess agent;
  std::string registration;
  explicit Session(std::vector<std::string> extra = {}, bool with_logname = true)
      : agent(plain_args(console, std::move(extra)), "", with_logname) {
    if (console.accept_agent()) registration = console.read_message();
  }
};

TEST(DorvatSession, RegistrationCarriesEveryFieldInOrder) {
  Session s({"yolloglevel=3"});
  ASSERT_FALSE(s.registration.empty()) << s.agent.err();
  ASSERT_EQ(s.registration.substr(0, 4), "AJDB");
  std::vector<std::string> f = split(s.registration.substr(4), '|');
  ASSERT_EQ(f.size(), 15u) << s.registration;
  EXPECT_EQ(f[0], "Zarnek");
  EXPECT_EQ(f[1], "Zarnek-Pell5q");
  EXPECT_EQ(f[2], "dbagent1");
  EXPECT_EQ(f[3], uname_sr());
  EXPECT_EQ(f[4], "dvuser");
  EXPECT_EQ(f[5], "3");
  EXPECT_EQ(f[6], "0");  // heap size
  EXPECT_EQ(f[7], "0");  // CPU count
  EXPECT_EQ(f[8], "NA");
  EXPECT_EQ(f[9], "NA");
  // Address list: address, name, address, name ... each followed by a comma.
  std::set<std::string> listed;
  if (!f[10].empty()) {
    ASSERT_EQ(f[10].back(), ',');
    std::vector<std::string> items = split(f[10].substr(0, f[10].size() - 1), ',');
    ASSERT_EQ(items.size() % 2, 0u) << f[10];
    for (std::size_t i = 0; i < items.size(); i += 2) listed.insert(items[i]);
  }
  EXPECT_EQ(listed, interface_addresses());
  EXPECT_EQ(f[11], "");  // RMI port
  EXPECT_EQ(f[12], "NA");
  EXPECT_EQ(f[13], "2");
  EXPECT_EQ(f[14], "NA");
}

TEST(DorvatSession, UserFieldWithoutLognameIsNA) {
  Session s({}, false);
  std::vector<std::string> f = split(s.registration.substr(4), '|');
  ASSERT_GE(f.size(), 5u) << s.registration;
  EXPECT_EQ(f[4], "N-A");
}

TEST(DorvatSession, AnswersPingAndKeepsServing) {
  Session s({"yolloglevel=4"});
  s.console.send_raw(std::string("PING", 5));
  EXPECT_EQ(s.console.read_available(milliseconds(500)), std::string("PING-A", 7));
  EXPECT_TRUE(s.agent.wait_for_err("YOL Agent: Received PING from console\n"));
  // The PING bytes were not kept: the next request is read on its own.
  EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
}

// Sends the parts one by one, each in its own segment, waiting between
// them so that the agent receives each on its own.
void send_split(FakeConsole& console, const std::vector<std::string>& parts) {
  int one = 1;
  setsockopt(console.link(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (const std::string& part : parts) {
    console.send_raw(part);
    std::this_thread::sleep_for(milliseconds(15));
  }
}

// Cuts text into pieces at the given offsets.
std::vector<std::string> cut(const std::string& text, std::vector<std::size_t> at) {
  std::vector<std::string> out;
  std::size_t from = 0;
  at.push_back(text.size());
  for (std::size_t to : at) {
    out.push_back(text.substr(from, to - from));
    from = to;
  }
  return out;
}

TEST(DorvatSession, PingAndRequestSplitAnywhereAreEachTakenWhole) {
  Session s({"yolloglevel=4"});
  const std::string ping("PING", 5);
  const std::string pong("PING-A", 7);
  int retry = 10;
  auto request = [&retry] { return "4|NoProcessing|yolretry|" + std::to_string(++retry) + kTerm; };
  auto expect_applied = [&](const std::string& answer, const char* how) {
    EXPECT_EQ(answer, pong + "Changed yolretry to " + std::to_string(retry)) << how;
  };

  // Byte by byte, the PING's NUL on its own included.
  const std::string one = ping + request();
  std::vector<std::string> bytes;
  for (char c : one) bytes.emplace_back(1, c);
  send_split(s.console, bytes);
  expect_applied(s.console.read_message(), "byte by byte");

  // Cuts inside the PING, at its NUL, after it, and the request's bytes
  // in the same receive as the PING or its NUL.
  const std::vector<std::vector<std::size_t>> cuts = {{4}, {5}, {2}, {3, 9}, {4, 6, 20}, {1, 2, 3, 4}, {}};
  for (const auto& at : cuts) {
    std::string msg = ping + request();
    send_split(s.console, cut(msg, at));
    expect_applied(s.console.read_message(), ("cut at " + ::testing::PrintToString(at)).c_str());
  }

  // Two PINGs in one receive, the second split from its NUL.
  send_split(s.console, {ping + ping.substr(0, 2), ping.substr(2) + request()});
  EXPECT_EQ(s.console.read_message(), pong + pong + "Changed yolretry to " + std::to_string(retry));
  EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
}

TEST(DorvatSession, SettingsAnswersAndEffects) {
  Session s({"yolloglevel=3", "yolconsretry=30"});
  // At level 3 the process time is not written.
  EXPECT_EQ(s.console.exchange("2|showmem|256"), "DB Agent");
  EXPECT_EQ(s.agent.err().find("process time"), std::string::npos);
  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolloglevel|4"), "Changed yolloglevel to 4");
  EXPECT_EQ(s.console.exchange("2|showmem|256"), "DB Agent");
  EXPECT_TRUE(s.agent.wait_for_err("Yol Agent: Process Data - process time : "));

  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolheapdir|/tmp"), "Changed yolheapdir to /tmp/");
  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolheapdir|/var/dumps/"), "Changed yolheapdir to /var/dumps/");
  EXPECT_TRUE(s.agent.wait_for_err("Changed yolheapdir to /tmp/\n"));
  EXPECT_EQ(s.console.exchange("4|NoProcessing|activethreads|rule1"), "NoProcessing: Unkownn argument");
  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolloglevel"), "NoProcessing: Invalid Format");
  EXPECT_EQ(s.console.exchange("4|NoProcessing"), "NoProcessing: Invalid Format");
  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolheapdir|/" + std::string(300, 'd')), "NoProcessing: Invalid Format");

  // yolretry 0: the session loop ends after this session, status 0.
  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolretry|0"), "Changed yolretry to 0");
  s.console.close_link();
  EXPECT_EQ(s.agent.wait_exit(milliseconds(5000)), 0) << s.agent.err();
  EXPECT_NE(s.agent.err().find("YOL Agent: Conn reset by console\n"), std::string::npos);
}

TEST(DorvatSession, OtherRequestsAndCZPRequest) {
  Session s;
  EXPECT_EQ(s.console.exchange("1|showstack|256"), "DB Agent");
  EXPECT_EQ(s.console.exchange("2|showyol|64"), "DB Agent");
  EXPECT_EQ(s.console.exchange("2|xtier01"), "ERROR Null parameters for request xtier01");
  // No answer to CZPRequest: the next answer read is the next request's.
  s.console.send_raw(std::string("4|NoProcessing|CZPRequest") + kTerm);
  EXPECT_EQ(s.console.read_available(milliseconds(300)), "");
  EXPECT_EQ(s.console.exchange("4|NoProcessing|yolretry|7"), "Changed yolretry to 7");
}

TEST(DorvatSession, AssemblesSplitRequestsAndNeedsTheTerminatorLast) {
  Session s;
  // Split over several receives, the terminator itself split too.
  s.console.send_raw("2|show");
  std::this_thread::sleep_for(milliseconds(100));
  s.console.send_raw("stack|256|\t|");
  std::this_thread::sleep_for(milliseconds(100));
  s.console.send_raw("\t\t||");
  EXPECT_EQ(s.console.read_message(), "DB Agent");

  // Data after the terminator hides it; the agent keeps reading and the
  // request ends at the first terminator.
  s.console.send_raw(std::string("4|NoProcessing|yolretry|9") + kTerm + "xyz");
  EXPECT_EQ(s.console.read_available(milliseconds(300)), "");
  s.console.send_raw(kTerm);
  EXPECT_EQ(s.console.read_message(), "Changed yolretry to 9");
}

TEST(DorvatSession, OverlongRequestIsDroppedAndTheLinkRebuilt) {
  Session s({"yolloglevel=4", "yolconsretry=1"});
  // 20,479 bytes with the terminator is the longest request taken.
  std::string longest = "2|showstack|";
  longest += std::string(20479 - longest.size() - 7, 'p');
  EXPECT_EQ(s.console.exchange(longest), "DB Agent");
  EXPECT_EQ(s.agent.err().find("exceeded max data size"), std::string::npos);
  s.console.send_raw(std::string(25000, 'x'));
  ::shutdown(s.console.link(), SHUT_WR);
  EXPECT_TRUE(s.agent.wait_for_err("YOL Console : Console Request exceeded max data size [20479]\n"));
  EXPECT_TRUE(s.agent.wait_for_err("YOL Console : about to recv 1\n"));
  // Reconnects and registers again.
  ASSERT_TRUE(s.console.accept_agent(milliseconds(5000))) << s.agent.err();
  EXPECT_EQ(s.console.read_message().substr(0, 4), "AJDB");
  EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
}

TEST(DorvatSession, ReconnectsAfterTheConsoleClosesTheLink) {
  Session s({"yolconsretry=1"});
  int first_port = s.console.agent_port();
  s.console.close_link();
  ASSERT_TRUE(s.console.accept_agent(milliseconds(5000))) << s.agent.err();
  EXPECT_EQ(s.console.read_message().substr(0, 4), "AJDB");
  EXPECT_NE(s.console.agent_port(), first_port);
  EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");
  EXPECT_NE(s.agent.err().find("YOL Agent: Conn reset by console\n"), std::string::npos);
}

// The test build waits 1 second per keep-alive slice (30 in the shipped
// program); the link is given up after the n-th empty slice once n
// slices exceed the keep-alive time-out.
TEST(DorvatSession, KeepAliveTimeOutRebuildsTheLink) {
  auto start = std::chrono::steady_clock::now();
  Session s({"yolkeepalivetimeout=2", "yolconsretry=1"});
  ASSERT_FALSE(s.registration.empty());
  EXPECT_TRUE(s.agent.wait_for_err("Yol Agent: Keep alive time out occured, connecting to console.\n",
                                   milliseconds(8000)));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(2900));  // three empty slices
  ASSERT_TRUE(s.console.accept_agent(milliseconds(5000)));
  EXPECT_EQ(s.console.read_message().substr(0, 4), "AJDB");
}

TEST(DorvatSession, RetryZeroEndsTheProgramWithStatusZero) {
  FakeConsole console;
  DorvatProcess agent(plain_args(console, {"yolconsretry=0"}));
  ASSERT_TRUE(console.accept_agent());
  console.read_message();
  console.close_link();
  EXPECT_EQ(agent.wait_exit(), 0) << agent.err();
}

TEST(DorvatSession, UnreachableConsoleWithRetryZeroEnds) {
  int port;
  {
    FakeConsole gone;  // a port that was free a moment ago and now refuses
    port = gone.port();
  }
  DorvatProcess agent({"yolconsport=" + std::to_string(port), "yolsecurecommunication=2",
                       "yolwalletlocation=file:/nowhere", "yolwalletpassword=unused", "yolconsretry=0"});
  EXPECT_EQ(agent.wait_exit(), 0);
  EXPECT_NE(agent.err().find("YOL Agent ERROR: Can't connect to Console 127.0.0.1:" + std::to_string(port) +
                             ": Connection refused\n"),
            std::string::npos)
      << agent.err();
}

TEST(DorvatSession, UnresolvableConsoleHostEndsTheProgram) {
  DorvatProcess agent({"yolconshost=no-such-host.invalid", "yolsecurecommunication=2",
                       "yolwalletlocation=file:/nowhere", "yolwalletpassword=unused"});
  EXPECT_EQ(agent.wait_exit(milliseconds(20000)), 1);
  // The resolver's reason, as this host's resolver gives it for the name,
  // never the errno left over from some other call.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int gai = ::getaddrinfo("no-such-host.invalid", nullptr, &hints, &res);
  if (res != nullptr) ::freeaddrinfo(res);
  ASSERT_NE(gai, 0);
  ASSERT_NE(gai, EAI_SYSTEM);
  EXPECT_NE(
      agent.err().find(
          "YOL Agent ERROR: Can't resolve IP Addr for console no-such-host.invalid, try using IP Addr: " +
          std::string(::gai_strerror(gai)) + "\n"),
      std::string::npos)
      << agent.err();
  EXPECT_EQ(agent.err().find("No such file or directory"), std::string::npos) << agent.err();
}

}  // namespace
}  // namespace dorvat::testing
