// dorvat with secure communication on, against a TLS console on loopback
// (securechannel's server side with a wallet made by tools/make-wallets):
// registration and requests over TLS, the wallet password, and the
// consoles the agent must refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "fake_console.h"
#include "peer_process.h"
#include "test_wallets.h"

namespace dorvat::testing {
namespace {

using securechannel::testing::PeerProcess;
using securechannel::testing::reserve_port;
using securechannel::testing::test_wallets;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string& password() { return test_wallets().password; }
std::string wallet(const char* who) { return test_wallets().dir(who); }

std::string command_line(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A secure agent started against console, its password on standard input.
struct SecureSession {
  FakeConsole console{wallet("console"), password()};
  DorvatProcess agent;
  std::string registration;
  explicit SecureSession(std::vector<std::string> extra = {})
      : agent(secure_args(console, wallet("agent"), std::move(extra)), password() + "\n") {
    if (console.accept_agent()) registration = console.read_message();
  }
  std::string xtier_for_console() {
    return console.exchange("2|xtier01|" + std::to_string(console.port()) + "|127.0.0.1|" +
                            std::to_string(::getpid()) + "|");
  }
  std::string xtier_expected() {
    return std::to_string(::getpid()) + "," + std::to_string(console.agent_port()) + ",|";
  }
};

TEST(DorvatSecureSession, RegistersAndServesOverTls) {
  SecureSession s({"yolconsretry=1", "yolloglevel=4"});
  ASSERT_EQ(s.console.handshake_result(), 0) << s.agent.err();
  ASSERT_EQ(s.registration.substr(0, 4), "AJDB") << s.agent.err();
  EXPECT_EQ(split(s.registration.substr(4), '|').size(), 15u) << s.registration;

  s.console.send_raw(std::string("PING", 5));
  EXPECT_EQ(s.console.read_available(milliseconds(500)), std::string("PING-A", 7));
  EXPECT_EQ(s.xtier_for_console(), s.xtier_expected());

  // A whole pagebuf: the write is completed across many TLS records.
  std::string large = s.console.exchange("2|testhook_large");
  ASSERT_EQ(large.size(), 1024000u - 16u);
  EXPECT_EQ(large.substr(0, 27), "abcdefghijklmnopqrstuvwxyza");
  EXPECT_EQ(large.back(), static_cast<char>('a' + (large.size() - 1) % 26));

  // The fault handler's answer goes over TLS too.
  EXPECT_THAT(s.console.exchange("2|testhook_fault"),
              ::testing::MatchesRegex("partial Unable to complete Request Error Code 0x[0-9a-f]{8}, 1, Try Again\x1F"));
  EXPECT_EQ(s.console.exchange("2|showstack|256"), "DB Agent");

  // An orderly close of the TLS session: the agent drops its context and
  // registers again over a new handshake.
  s.console.close_link();
  EXPECT_TRUE(s.agent.wait_for_err("YOL Agent: Conn reset by console\n"));
  EXPECT_TRUE(s.agent.wait_for_err("YOL QV : destroying QV Context\n"));
  ASSERT_TRUE(s.console.accept_agent()) << s.agent.err();
  EXPECT_EQ(s.console.read_message().substr(0, 4), "AJDB");
  EXPECT_EQ(s.xtier_for_console(), s.xtier_expected());

  const std::string err = s.agent.err();
  EXPECT_NE(err.find("Yol Communication : Setting up context\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Yol Communication : setup_sslh passed\n"), std::string::npos) << err;
  EXPECT_EQ(err.find(password()), std::string::npos);
}

// A second TLS implementation as the console: openssl s_server with the
// console's certificate, requiring the agent's. Its standard output shows
// what the agent sent; what the test writes to its standard input goes to
// the agent.
TEST(DorvatSecureSession, RegistersWithOpensslServerAndAnswersXtier) {
  const auto& w = test_wallets();
  const int port = reserve_port();
  PeerProcess console;
  ASSERT_TRUE(console.start({"s_server", "-quiet", "-naccept", "1", "-accept", "127.0.0.1:" + std::to_string(port),
                             "-cert", w.cert("console"), "-key", w.key("console"), "-CAfile", w.ca_pem, "-Verify",
                             "1", "-verify_return_error"},
                            w.root));
  // Until s_server listens the agent's connects are refused; it tries
  // again every second.
  DorvatProcess agent({"yolconshost=localhost", "yolconsport=" + std::to_string(port), "yolsecurecommunication=1",
                       "yolwalletlocation=file:" + wallet("agent"), "yolconsretry=1"},
                      password() + "\n");
  ASSERT_TRUE(console.wait_stdout(std::string("|NA|2|NA") + kTerm, 15000))
      << console.stdout_text() << console.stderr_text() << agent.err();
  EXPECT_EQ(console.stdout_text().substr(0, 4), "AJDB");

  // The agent's end of the link, from its last "Port is" line.
  const std::string err = agent.err();
  const std::string tag = "YOL Agent: Port is ";
  std::size_t at = err.rfind(tag);
  ASSERT_NE(at, std::string::npos) << err;
  const int agent_port = std::stoi(err.substr(at + tag.size()));
  const std::string pid = std::to_string(console.pid());
  ASSERT_TRUE(console.write_stdin("2|xtier01|" + std::to_string(port) + "|127.0.0.1|" + pid + "|" + kTerm));
  EXPECT_TRUE(console.wait_stdout(pid + "," + std::to_string(agent_port) + ",|" + kTerm, 10000))
      << console.stdout_text() << agent.err();
}

TEST(DorvatSecureSession, PasswordOptionLeavesTheCommandLine) {
  FakeConsole console(wallet("console"), password());
  DorvatProcess agent(secure_args(console, wallet("agent"), {"yolwalletpassword=" + password()}));
  ASSERT_TRUE(console.accept_agent()) << agent.err();
  EXPECT_EQ(console.read_message().substr(0, 4), "AJDB");
  EXPECT_EQ(command_line(agent.pid()).find(password()), std::string::npos);
  EXPECT_NE(command_line(agent.pid()).find("yolwalletpassword="), std::string::npos);
  EXPECT_EQ(agent.err().find(password()), std::string::npos);
}

TEST(DorvatSecureSession, WrongPasswordExitsWithStatusOne) {
  const std::string wrong = "not-the-wallet-pw-3";
  FakeConsole console;  // never reached
  struct {
    const char* how;
    std::vector<std::string> extra;
    std::string stdin_text;
  } cases[] = {{"option", {"yolwalletpassword=" + wrong}, ""}, {"standard input", {}, wrong + "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::vector<std::string> args = {"yolconshost=127.0.0.1", "yolconsport=" + std::to_string(console.port()),
                                     "yolsecurecommunication=1", "yolwalletlocation=file:" + wallet("agent")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    DorvatProcess agent(args, c.stdin_text);
    EXPECT_EQ(agent.wait_exit(), 1);
    const std::string err = agent.err();
    EXPECT_NE(err.find("Yol Communication : Open wallet error : "), std::string::npos) << err;
    const std::string last = "Yol Communication : Exiting as wallet authentication failed\n";
    ASSERT_GE(err.size(), last.size());
    EXPECT_EQ(err.substr(err.size() - last.size()), last);
    EXPECT_EQ(err.find(wrong), std::string::npos);
    EXPECT_FALSE(console.accept_agent(milliseconds(100)));
  }
}

TEST(DorvatSecureSession, RefusedConsoleGetsNoByteAndTheAgentRetries) {
  struct {
    const char* why;
    const char* who;
    const char* address;  // 127.0.0.2 is named by no certificate
    const char* reason;
  } cases[] = {{"certificate lacks the host", "console", "127.0.0.2", "peer certificate refused: IP address mismatch"},
               {"certificate from another CA", "rogue", "127.0.0.1", "peer certificate refused: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeConsole console(wallet(c.who), password(), c.address);
    DorvatProcess agent(secure_args(console, wallet("agent"), {"yolconsretry=1"}), password() + "\n");
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(console.accept_agent()) << agent.err();
      EXPECT_NE(console.handshake_result(), 0);
      // Neither in the clear nor in any other way: the agent closes.
      EXPECT_EQ(console.read_raw(milliseconds(3000)).find("AJDB"), std::string::npos);
    }
    const std::string err = agent.err();
    EXPECT_NE(err.find("Yol Communication : qv initialize SSL handshake error "), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(agent.wait_exit(milliseconds(0)), -1);  // still trying
  }
}

TEST(DorvatSecureSession, WriteToAConsoleThatStopsReadingIsBoundedAndTheLinkRebuilt) {
  SecureSession s({"yolconsretry=1"});
  ASSERT_EQ(s.registration.substr(0, 4), "AJDB") << s.agent.err();
  // Large answers, none read, until the socket buffers are full and a
  // write runs out of time (2 seconds in the test build).
  bool failed = false;
  Clock::time_point last_sent;
  for (int i = 0; i < 12 && !failed; ++i) {
    last_sent = Clock::now();
    s.console.send_raw(std::string("2|testhook_large") + kTerm);
    failed = s.agent.wait_for_err("Yol Agent: Err sending resp ", milliseconds(i < 11 ? 300 : 5000));
  }
  ASSERT_TRUE(failed) << "every answer fitted in the socket buffers";
  EXPECT_LT(Clock::now() - last_sent, milliseconds(5000));
  // The half-sent answer cannot be framed: the agent registers anew.
  ASSERT_TRUE(s.console.accept_agent()) << s.agent.err();
  EXPECT_EQ(s.console.read_message().substr(0, 4), "AJDB");
  EXPECT_EQ(s.xtier_for_console(), s.xtier_expected());
}

}  // namespace
}  // namespace dorvat::testing
