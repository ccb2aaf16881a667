// The listener with secure 1 against simulated agents over TLS (the agent
// simulator's own OpenSSL client with wallets made by tools/make-wallets).
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "test_wallets.h"
#include "tests/unit/link/listener_fixture.h"
#include "velmira/channel/agent_access.h"
#include "velmira/channel/connection.h"
#include "base/bounded_text.h"
#include "securechannel/yolqv.h"
#include "velmira/link/wallet_settings.h"
#include "velmira/settings/settings.h"

namespace velmira::testing {
namespace {

using securechannel::testing::test_wallets;

// start_secure must run before anything else here connects. exchange() addresses slot 0 only, so a
// test that uses it registers its agent first and alone.
class SecureListenerTest : public ListenerFixture {
 protected:
  void start_secure(const std::string& password = test_wallets().password) {
    use_test_wallets(password);
    // A failed ASSERT inside use_test_wallets returns from that function only. Without this check
    // the listener would start with incomplete wallet settings and the test would report follow-on
    // failures.
    if (::testing::Test::HasFatalFailure()) return;
    start();
  }

  // Returns the result of exchange_with_agent: the tests expect 0 for an answered request and 1
  // for one that timed out. The size of the caller's vector is the room for the answer, so it must
  // be sized beforehand, and text must fit the 64-byte buffer.
  int exchange(const char* text, std::vector<char>& answer) {
    char request[64];
    copy_text(request, text);
    return channel::exchange_with_agent(&registry::jvminfo_base[0], request, answer.data(), 0, answer.size());
  }

  static std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(SecureListenerTest, RegistrationExchangesPingAndHeapNoticeRunOverTls) {
  start_secure();
  agentsim::Agent* a = registered();
  ASSERT_EQ(host_.connects().size(), 1u);
  {
    // The braces end the lock before the exchanges below, which then run without the registry
    // locked by this thread.
    velmira::MutexLock hold(registry::registry_lock);
    EXPECT_NE(registry::jvminfo_base[0].tlsContext, nullptr);
  }
  std::vector<char> answer(1024);
  ASSERT_EQ(exchange("1|first|64", answer), 0);
  EXPECT_NE(std::strstr(answer.data(), "OK"), nullptr);
  {
    std::lock_guard<platform::AgentMutex> agent(registry::jvminfo_base[0].agent_lock);
    // Moving the last ping 11 seconds into the past makes the next exchange ping first, without a
    // real wait. The agent lock covers the change because lastPing belongs to a record that other
    // threads use. The total of one ping after both exchanges shows that the first sent none.
    registry::jvminfo_base[0].lastPing.tv_sec -= 11;
  }
  ASSERT_EQ(exchange("1|second|64", answer), 0);
  EXPECT_EQ(a->pings(), 1);

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(a->send_heap_notice("dump written"));
  // The notice is handled on another thread. Waiting for the request that follows it comes before
  // the capture ends and the record is read; reading at once could miss both.
  EXPECT_TRUE(wait_for_request(a, "CZPRequest", 5000));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("YOL Agent: dump written\n"), std::string::npos) << err;
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_STREQ(registry::jvminfo_base[0].heapDumpMessage, "dump written");
}

TEST_F(SecureListenerTest, TenMillionByteAnswerArrivesWhole) {
  start_secure();
  agentsim::Behaviour big;
  big.mode = agentsim::Mode::kOverlong;
  big.overlong_bytes = 10000000;
  registered({}, big);
  // The extra 4096 bytes leave room for the text around the run of x's and for the terminator.
  std::vector<char> answer(big.overlong_bytes + 4096);
  ASSERT_EQ(exchange("1|dump|64", answer), 0);
  std::size_t len = std::strlen(answer.data());
  // Counting back from the end ignores whatever text precedes the run. A lost or altered byte
  // within the run cuts the count short, and so does a stray null, since strlen stops there.
  std::size_t xs = 0;
  while (xs < len && answer[len - 1 - xs] == 'x') ++xs;
  EXPECT_EQ(xs, big.overlong_bytes);
}

// An agent that stops answering over TLS: the exchange, which waits in the
// receive itself, gives up at the request time-out as over plain TCP, and
// the wait is no TLS error.
TEST_F(SecureListenerTest, SilentAgentTimesOutAtTheRequestTimeOut) {
  start_secure();
  agentsim::Agent* a = registered();
  agentsim::Behaviour quiet;
  quiet.mode = agentsim::Mode::kSilent;
  // The agent turns silent only after registering, and the time-out is lowered after that, so
  // registration itself runs with an answering agent and the earlier time-out.
  a->set_behaviour(quiet);
  settings::yoltimeout.store(1);
  yolloglevel.store(2);
  std::vector<char> answer(1024);
  ::testing::internal::CaptureStderr();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange("1|showstack|256", answer), 1);
  auto took = std::chrono::steady_clock::now() - t0;
  std::string err = ::testing::internal::GetCapturedStderr();
  // With the time-out at 1 second, the lower bound allows 100 ms of timer slack and rules out an
  // early failure; the upper bound leaves 2 seconds for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_NE(err.find("Socket timed out after recv"), std::string::npos) << err;
  EXPECT_EQ(err.find("qvos_Read error"), std::string::npos) << err;
}

// A hundred clients that say nothing and one that speaks plain TCP each
// wait out their own bound; a good agent registers meanwhile at once.
TEST_F(SecureListenerTest, SilentAndPlainClientsDoNotHoldUpAGoodAgent) {
  start_secure();
  ::testing::internal::CaptureStderr();
  std::vector<int> silent;
  // These connect but never begin a handshake. Their descriptors stay open until after the good
  // agent has registered, so all hundred are still pending at that moment.
  for (int i = 0; i < 100; ++i) silent.push_back(agentsim::connect_to("127.0.0.1", port_));
  int plain = agentsim::connect_to("127.0.0.1", port_);
  std::string text = agentsim::build_registration(agent_id("plain"));
  agentsim::send_all(plain, text.data(), text.size());

  auto t0 = std::chrono::steady_clock::now();
  registered(agent_id("good"));
  auto took = std::chrono::steady_clock::now() - t0;
  // A listener that finished one handshake before taking the next connection would have to wait
  // out the earlier clients first and miss this bound.
  EXPECT_LT(took, std::chrono::seconds(1));

  // The plain client is refused without an answer in the clear.
  struct pollfd p = {plain, POLLIN, 0};
  // poll reports 1 for data and for a closed connection alike; the recv below tells them apart. It
  // gives 0 for an orderly close and -1 for a reset, while a positive count would be bytes sent in
  // the clear.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char buf[256];
  ssize_t n = ::recv(plain, buf, sizeof buf, 0);
  EXPECT_LE(n, 0);
  for (int fd : silent) ::close(fd);
  ::close(plain);
  stop();
  std::string err = ::testing::internal::GetCapturedStderr();
  auto calls = host_.connects();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].agentId, "good");
  EXPECT_EQ(err.find("Invalid connection"), std::string::npos) << err;
}

TEST_F(SecureListenerTest, RogueWalletAgentIsRefused) {
  start_secure();
  ::testing::internal::CaptureStderr();
  // The fixture's client is kept aside and put back before the good agent registers, which shows
  // that the refusal affected the rogue's connection alone.
  auto good = tls_;
  tls_ = agentsim::TlsClient::open(test_wallets().dir("rogue"), test_wallets().password);
  ASSERT_TRUE(tls_);
  agentsim::Agent rogue("127.0.0.1", port_, agent_id("rogue"));
  rogue.set_tls(tls_);
  rogue.connect_and_register();  // with TLS 1.3 the client may finish before the console refuses it
  rogue.start();
  EXPECT_TRUE(rogue.wait_closed(5000));
  tls_ = good;
  registered(agent_id("good"));
  std::string err = ::testing::internal::GetCapturedStderr();
  // Exactly one: the rogue's handshake is reported once and the good agent's adds nothing.
  EXPECT_EQ(count_of(err, "qv initialize SSL handshake error"), 1u) << err;
  auto calls = host_.connects();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].agentId, "good");
}

// A TLS set-up that fails (a wrong wallet password) still reaches "Ready";
// every connection, TLS or plain, is then refused and reported once.
TEST_F(SecureListenerTest, FailedSetUpRefusesEveryConnection) {
  ::testing::internal::CaptureStderr();
  start_secure("not-the-password");
  agentsim::Agent tls_agent("127.0.0.1", port_, agent_id("tls"));
  tls_agent.set_tls(tls_);
  EXPECT_FALSE(tls_agent.connect_and_register());
  agentsim::Agent plain_agent("127.0.0.1", port_, agent_id("plain"));
  plain_agent.connect_and_register();
  plain_agent.start();
  EXPECT_TRUE(plain_agent.wait_closed(5000));
  stop();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Yol Communication : Open wallet error"), std::string::npos) << err;
  EXPECT_EQ(err.find("not-the-password"), std::string::npos);
  // One report for the TLS agent and one for the plain agent.
  EXPECT_EQ(count_of(err, "qv initialize SSL handshake error"), 2u) << err;
  EXPECT_TRUE(host_.connects().empty());
  EXPECT_TRUE(plain_agent.requests().empty());
  // The password does not stay in memory settings even when opening the wallet failed.
  EXPECT_EQ(link::cons_wallet_password[0], '\0');
}

TEST_F(SecureListenerTest, FullDescriptorTableRefusesTheConnection) {
  start_secure();
  std::vector<int> taken;
  // Fills the table with made-up numbers from 100000 up, until take_fd_entry returns a negative
  // value for a full table. The high start keeps them apart from the descriptors really open,
  // which the clean-up below relies on.
  for (int fd = 100000; channel::take_fd_entry(fd) >= 0; ++fd) taken.push_back(fd);
  ::testing::internal::CaptureStderr();
  agentsim::Agent refused("127.0.0.1", port_, agent_id("refused"));
  refused.set_tls(tls_);
  EXPECT_FALSE(refused.connect_and_register());  // closed before its handshake
  // The agent can see the close before the listener's message is written, so the capture stays
  // open a little longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error no FD free\n"), std::string::npos) << err;
  {
    velmira::MutexLock hold(channel::cons_fd_lock);
    // Frees the made-up entries only, -1 marking a free one; entries for real descriptors stay.
    // The lock is needed because the listener is still running and uses the same table.
    for (int& e : channel::cons_fd_table)
      if (e >= 100000) e = -1;
  }
  registered(agent_id("after"));
  EXPECT_EQ(host_.connects().size(), 1u);
}

// The listener's TLS side takes its key-exchange groups from the setting at
// each start, not from the machine's OpenSSL configuration: an agent that
// offers none of them is refused and reported, the next one served.
TEST_F(SecureListenerTest, KeyExchangeGroupsSettingAppliesAtEachStart) {
  // An agent registers when its offer shares a group with the setting: "P-256" against "X25519"
  // shares none. One unknown name spoils the whole list, so "X25519:NoSuchGroup" refuses even an
  // agent offering X25519.
  struct Case {
    const char* setting;  // null: the default list
    const char* offer;
    bool registers;
  } cases[] = {
      {nullptr, "X25519", true},
      {nullptr, "P-256", true},
      {nullptr, "P-384", false},
      {nullptr, "P-384:P-521:P-256:X25519", true},
      {"X25519:P-256:P-384", "P-384", true},
      {"P-256", "X25519", false},
      {"X25519:NoSuchGroup", "X25519", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting != nullptr ? c.setting : "default") + ", agent offers " + c.offer);
    ::testing::internal::CaptureStderr();
    // Must come before start(), which is when the setting takes effect. Storing succeeds even for
    // the list with the unknown name; that list is refused only at the start.
    ASSERT_TRUE(link::set_tls_groups(c.setting != nullptr ? c.setting : securechannel::kQvDefaultGroups));
    use_test_wallets(test_wallets().password);
    tls_ = agentsim::TlsClient::open(test_wallets().dir("agent"), test_wallets().password, c.offer);
    ASSERT_TRUE(tls_);
    start();
    std::string id = "groups" + std::to_string(n++);
    // The check after stop() compares the growth since this point, so connects recorded in earlier
    // rounds do not count.
    const std::size_t before = host_.connects().size();
    if (c.registers) {
      registered(agent_id(id));
    } else {
      agentsim::Agent refused("127.0.0.1", port_, agent_id(id));
      refused.set_tls(tls_);
      refused.connect_and_register();
      refused.start();
      EXPECT_TRUE(refused.wait_closed(5000));
    }
    // Stopping before the capture is read lets the round's messages and connects settle, and the
    // next round needs a fresh start to pick up its setting.
    stop();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_.connects().size() - before, c.registers ? 1u : 0u) << err;
    EXPECT_EQ(count_of(err, "qv initialize SSL handshake error"), c.registers ? 0u : 1u) << err;
    if (c.setting != nullptr && std::strstr(c.setting, "NoSuchGroup") != nullptr) {
      EXPECT_NE(err.find("Yol Communication : TLS: key-exchange groups refused: X25519:NoSuchGroup\n"),
                std::string::npos)
          << err;
    }
  }
  ::testing::internal::CaptureStderr();
  // The setting lives outside the fixture, so the default is put back for tests that run later in
  // the same process.
  link::set_tls_groups(securechannel::kQvDefaultGroups);
  ::testing::internal::GetCapturedStderr();
}

// Java's text is stored only when it can be a group list.
TEST(TlsGroupsSetting, RefusesTextsThatCannotBeAList) {
  struct Case {
    const char* text;
    bool stored;
  } cases[] = {
      {"P-256:X25519", true},  {"secp384r1", true},      {"", false},     {nullptr, false},
      {"P-256 X25519", false}, {"P-256\nX25519", false}, {"%s%n", false},
  };
  // Exactly kTlsGroupsCap characters, which leaves no room for the terminator. Dropping one, as
  // substr(1) does below, gives the longest text that fits; it is stored although it names no real
  // group.
  std::string overlong(link::kTlsGroupsCap, 'x');
  char now[link::kTlsGroupsCap];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "null");
    ::testing::internal::CaptureStderr();
    // Each case starts from a known value, so a refused text can be shown to leave the earlier
    // setting in place.
    ASSERT_TRUE(link::set_tls_groups("X25519"));
    EXPECT_EQ(link::set_tls_groups(c.text), c.stored);
    std::string err = ::testing::internal::GetCapturedStderr();
    link::tls_groups(now, sizeof now);
    EXPECT_STREQ(now, c.stored ? c.text : "X25519");
    // The text looked for names the value in force afterwards: for the refused "%s%n" that is
    // X25519. The choice on c.stored also keeps the null case from building a string out of a null
    // pointer.
    EXPECT_EQ(err.find("groups to " + std::string(c.stored ? c.text : "X25519") + "\n") != std::string::npos,
              true)
        << err;
  }
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(link::set_tls_groups(overlong.c_str()));
  EXPECT_TRUE(link::set_tls_groups(overlong.substr(1).c_str()));
  link::set_tls_groups(securechannel::kQvDefaultGroups);
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace velmira::testing
