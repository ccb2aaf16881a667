// Fault injection against the console's listener and request dispatch, over
// loopback with simulated agents: agents that die in the middle of an
// answer, half-open connections, silent and plain-TCP clients on a secure
// listener, and a churn of 512 agents while 16 threads send requests. Every
// case ends with the registry whole, the listing showing exactly the live
// agents and this process's descriptors, threads and memory back where they
// were; each prints its counts.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process_counts.h"
#include "tests/unit/link/listener_fixture.h"
#include "tests/unit/securechannel/test_wallets.h"
#include "tests/unit/support/yolreq_call.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/settings/settings.h"

namespace velmira::testing {
namespace {

using fault_test::ProcessCounts;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kRS = '\x1E';
constexpr char kUS = '\x1F';
constexpr char kGS = '\x1D';
const std::string kListHead = "Request\x1Eshowjvm\x1D^\x1D^\x1D^\x1FJVM Activity\x1E";

// The console messages of the running case: the start of them, and how
// many. Written by the console channel, with writeMutex held.
constexpr std::size_t kConsoleHeadBytes = 20000;
std::string console_head;
long console_lines = 0;

bool keep_console_head(const char* text) {
  ++console_lines;
  if (console_head.size() >= kConsoleHeadBytes) return true;
  console_head.append(text);
  if (console_head.size() > kConsoleHeadBytes) console_head.resize(kConsoleHeadBytes);
  return true;
}

class ConsoleFaults : public ListenerFixture {
 protected:
  void TearDown() override {
    ListenerFixture::TearDown();
    if (!capturing_) return;
    set_console_channel(nullptr);
    if (HasFailure())
      std::fprintf(stderr, "console messages (the first %zu bytes of %ld lines):\n%s", console_head.size(),
                   console_lines, console_head.c_str());
  }

  // Starts the listener (plain, or secure with the test wallets) and takes
  // the counts every case compares against. The console's messages (the
  // faults make many: a failed request each) are counted, and the first
  // few kept to be shown when the case fails; the sanitizers' reports still
  // go to standard error.
  void begin(bool secure = false) {
    {
      velmira::MutexLock hold(writeMutex);
      console_head.clear();
      console_lines = 0;
    }
    set_console_channel(keep_console_head);
    capturing_ = true;
    if (secure) {
      secure_ = 1;
      wallet_loc_ = "file:" + securechannel::testing::test_wallets().dir("console");
      wallet_pw_ = securechannel::testing::test_wallets().password;
      tls_ = agentsim::TlsClient::open(securechannel::testing::test_wallets().dir("agent"),
                                       securechannel::testing::test_wallets().password);
      ASSERT_TRUE(tls_);
    }
    start();
    // A first agent in and out, so that the lazily made state of a first
    // registration (TLS session cache, answer buffers) is in the baseline.
    {
      agentsim::Agent warm("127.0.0.1", port_, agent_id("warm-up"));
      warm.set_tls(tls_);
      ASSERT_TRUE(warm.connect_and_register());
      warm.start();
      ASSERT_TRUE(wait_for_request(&warm, "|activethreads|"));
      warm.stop();
    }
    live_ids();
    before_ = fault_test::steady_counts();
  }

  // Lists every Java agent (which drops the dead ones), checks the
  // registry and returns the agent ids left on the active list; a second
  // listing must show exactly their slots.
  std::multiset<std::string> live_ids() {
    call_yolreq({"showjvm", nullptr, nullptr, nullptr, "All"});
    std::multiset<std::string> ids;
    std::set<std::string> slots;
    {
      velmira::MutexLock hold(registry::registry_lock);
      EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
      EXPECT_EQ(registry::check_registry_invariants(1), nullptr);
      for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
        ids.insert(r->agentId);
        slots.insert(std::to_string(r - registry::jvminfo_base));
      }
    }
    std::string text;
    EXPECT_EQ(call_yolreq({"showjvm", nullptr, nullptr, nullptr, "All"}, &text), 0);
    EXPECT_EQ(text.compare(0, kListHead.size(), kListHead), 0) << text;
    std::set<std::string> listed;
    std::size_t start = kListHead.size();
    for (std::size_t i = start; i < text.size(); ++i) {
      if (text[i] != kRS && text[i] != kUS) continue;
      std::string line = text.substr(start, i - start);
      listed.insert(line.substr(0, line.find(kGS)));
      start = i + 1;
    }
    EXPECT_EQ(listed, slots);
    return ids;
  }

  // Ends a case: the listing holds exactly expected, nothing is left
  // behind, and the counts are printed.
  void finish(const std::string& name, const std::multiset<std::string>& expected) {
    std::multiset<std::string> ids = live_ids();
    EXPECT_EQ(ids, expected);
    // The live agents go too: the console then holds nothing of the case,
    // and a serving pool's threads end before the counts are taken.
    pool_.reset();
    agents_.clear();
    extra_agents_.clear();
    EXPECT_TRUE(live_ids().empty());
    ProcessCounts after = fault_test::settled_counts(before_);
    fault_test::print_counts(name, before_, after, ", agents listed " + std::to_string(ids.size()));
    EXPECT_LE(after.fds, before_.fds);
    EXPECT_LE(after.threads, before_.threads);
    EXPECT_LT(after.rss_kb - before_.rss_kb, fault_test::kRssGrowthLimitKb);
  }

  std::string jvminfo(const std::string& id, int slot) {
    std::string host = local_host_name();
    std::string slot_text = std::to_string(slot);
    std::string text;
    call_yolreq({"jvminfo", host.c_str(), id.c_str(), slot_text.c_str()}, &text);
    return text;
  }

  int slot_of(const std::string& id) {
    velmira::MutexLock hold(registry::registry_lock);
    for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next)
      if (id == r->agentId) return static_cast<int>(r - registry::jvminfo_base);
    return -1;
  }

  ProcessCounts before_;
  bool capturing_ = false;
  std::vector<std::unique_ptr<agentsim::Agent>> extra_agents_;  // agents a case keeps for finish()
};

// Agents that close, reset or are stopped in the middle of an answer, with
// requests to all of them at once; the good ones keep answering.
TEST_F(ConsoleFaults, AgentsDyingMidAnswer) {
  begin();
  // The good agents' answers must not time out on a loaded machine (the
  // sanitizer builds run several suites at once); the dying ones fail at
  // once whatever the wait.
  settings::yoltimeout.store(10);
  struct Case {
    std::string id;
    agentsim::Mode mode;
    bool survives;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 4; ++i) {
    cases.push_back({"close" + std::to_string(i), agentsim::Mode::kCloseMidAnswer, false});
    cases.push_back({"reset" + std::to_string(i), agentsim::Mode::kResetMidAnswer, false});
    cases.push_back({"cut" + std::to_string(i), agentsim::Mode::kSlow, false});
    cases.push_back({"good" + std::to_string(i), agentsim::Mode::kNormal, true});
  }
  std::vector<agentsim::Agent*> agents;
  for (const Case& c : cases) agents.push_back(registered(agent_id(c.id)));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    agentsim::Behaviour b;
    b.mode = cases[i].mode;
    b.answer = std::string(200000, 'a') + "\x1f";  // large enough to be cut in flight
    b.chunk = 1000;
    b.chunk_pause_ms = 5;
    agents[i]->set_behaviour(b);
  }
  std::vector<int> slots;
  for (const Case& c : cases) slots.push_back(slot_of(c.id));
  std::vector<std::thread> senders;
  std::atomic<int> good_answers{0};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    senders.emplace_back([&, i] {
      std::string text = jvminfo(cases[i].id, slots[i]);
      if (!cases[i].survives) return;
      if (text.find(std::string(200000, 'a')) != std::string::npos)
        good_answers.fetch_add(1);
      else
        ADD_FAILURE() << cases[i].id << " answered " << text.substr(0, 200);
    });
  }
  // The trickling agents die part-way.
  std::this_thread::sleep_for(milliseconds(200));
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (cases[i].mode == agentsim::Mode::kSlow) agents[i]->stop();
  for (auto& t : senders) t.join();
  EXPECT_EQ(good_answers.load(), 4);
  std::multiset<std::string> expected;
  for (const Case& c : cases)
    if (c.survives) expected.insert(c.id);
  finish("agents-dying-mid-answer", expected);
}

// Connections that stay half open: no registration, half a registration
// and then a half close, a registered agent that half-closes its side, and
// a registered agent that goes silent.
TEST_F(ConsoleFaults, HalfOpenConnections) {
  begin();
  std::vector<int> raw;
  for (int i = 0; i < 20; ++i) raw.push_back(agentsim::connect_to("127.0.0.1", port_));
  std::string reg = agentsim::build_registration(agent_id("half"));
  for (int i = 0; i < 20; ++i) {
    int fd = agentsim::connect_to("127.0.0.1", port_);
    agentsim::send_all(fd, reg.data(), reg.size() / 2);
    if (i % 2 == 0) ::shutdown(fd, SHUT_WR);
    raw.push_back(fd);
  }
  agentsim::Agent* halfclosed = registered(agent_id("halfclosed"));
  agentsim::Behaviour silent;
  silent.mode = agentsim::Mode::kSilent;
  agentsim::Agent* mute = registered(agent_id("mute"));
  mute->set_behaviour(silent);
  agentsim::Agent* good = registered(agent_id("good"));
  (void)good;
  ::shutdown(halfclosed->fd(), SHUT_WR);
  // The half-closed agent is lost on its next request; the silent one after
  // the exchange time-out; neither holds up the good agent.
  EXPECT_EQ(jvminfo("halfclosed", slot_of("halfclosed")).find("OK"), std::string::npos);
  EXPECT_NE(jvminfo("good", slot_of("good")).find("OK"), std::string::npos);
  std::thread mute_request([&] { jvminfo("mute", slot_of("mute")); });
  auto t0 = Clock::now();
  EXPECT_NE(jvminfo("good", slot_of("good")).find("OK"), std::string::npos);
  EXPECT_LT(Clock::now() - t0, milliseconds(1000));
  mute_request.join();
  // A new agent still registers with the half-open connections in place.
  registered(agent_id("late"));
  for (int fd : raw) ::close(fd);
  finish("half-open-connections", {"good", "late"});
}

// Silent TCP clients, plain-TCP clients and garbage on a secure listener,
// while TLS agents register and answer.
TEST_F(ConsoleFaults, SilentAndPlainClientsOnASecureListener) {
  begin(true);
  std::vector<int> raw;
  for (int i = 0; i < 50; ++i) raw.push_back(agentsim::connect_to("127.0.0.1", port_));
  std::string plain_reg = agentsim::build_registration(agent_id("plain"));
  // A TLS record header announcing more than a record may hold, then text.
  const std::string kBadRecord = std::string("\x16\x03\x01\xff\xff", 5) + " garbage";
  for (int i = 0; i < 20; ++i) {
    int fd = agentsim::connect_to("127.0.0.1", port_);
    if (i % 2 == 0)
      agentsim::send_all(fd, plain_reg.data(), plain_reg.size());
    else
      agentsim::send_all(fd, kBadRecord.data(), kBadRecord.size());
    raw.push_back(fd);
  }
  std::multiset<std::string> expected;
  for (int i = 0; i < 4; ++i) {
    std::string id = "tls" + std::to_string(i);
    registered(agent_id(id));
    expected.insert(id);
  }
  for (int i = 0; i < 4; ++i) {
    std::string id = "tls" + std::to_string(i);
    EXPECT_NE(jvminfo(id, slot_of(id)).find("OK"), std::string::npos);
  }
  for (int fd : raw) ::close(fd);
  auto calls = host_.connects();
  for (const ConnectCall& c : calls) EXPECT_NE(c.agentId, "plain");
  finish("silent-and-plain-on-secure-listener", expected);
}

// 512 agent identities connect and disconnect for a minute, more than the
// 256 Java records hold at once, while 16 threads send requests and list.
TEST_F(ConsoleFaults, ChurnOf512AgentsWhile16ThreadsSendRequests) {
  begin();
  constexpr int kIdentities = 512;
  constexpr int kChurners = 32;
  constexpr int kSenders = 16;
  const auto churn_for = std::chrono::seconds(60);
  std::atomic<bool> done{false};
  std::atomic<long> connects{0}, requests{0}, answered{0};
  // Agent i belongs to churner i % kChurners; a pool of threads answers
  // for all of them (a thread per agent would need hundreds, more than a CI
  // machine may allow), apart from the churners, whose connects may wait on
  // a full listen queue.
  std::vector<std::unique_ptr<agentsim::Agent>> agents(kIdentities);
  serve_from_pool(kChurners);
  agentsim::ServerPool* pool = pool_.get();
  std::vector<std::thread> threads;
  for (int c = 0; c < kChurners; ++c) {
    threads.emplace_back([&, c] {
      std::mt19937 rng(static_cast<unsigned>(c));
      while (!done.load()) {
        int i = c + kChurners * static_cast<int>(rng() % (kIdentities / kChurners));
        if (agents[i] && !agents[i]->closed_by_console() && rng() % 2 == 0) {
          pool->remove(agents[i].get());
          agents[i].reset();
        } else if (!agents[i] || agents[i]->closed_by_console()) {
          if (agents[i]) pool->remove(agents[i].get());
          agents[i] = std::make_unique<agentsim::Agent>("127.0.0.1", port_, agent_id("churn" + std::to_string(i)));
          if (agents[i]->connect_and_register()) connects.fetch_add(1);
          pool->add(agents[i].get());
        }
        std::this_thread::sleep_for(milliseconds(rng() % 20));
      }
    });
  }
  const std::string host = local_host_name();
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(1000 + t));
      while (!done.load()) {
        int slot = static_cast<int>(rng() % registry::kAgentsPerKind);
        char id[registry::kAgentIdCap];
        {
          velmira::MutexLock hold(registry::registry_lock);
          copy_text(id, registry::jvminfo_base[slot].agentId);
        }
        std::string slot_text = std::to_string(slot);
        std::string text;
        if (rng() % 50 == 0)
          call_yolreq({"showjvm", nullptr, nullptr, nullptr, "All"}, &text);
        else if (call_yolreq({"thrinfo", host.c_str(), id, slot_text.c_str()}, &text) == 0)
          answered.fetch_add(1);
        requests.fetch_add(1);
      }
    });
  }
  std::this_thread::sleep_for(churn_for);
  done.store(true);
  for (auto& th : threads) th.join();
  // The agents still up, once each has finished registering or been
  // closed by the console (a full table refuses), are the live ones.
  auto registered = [](agentsim::Agent* a) {
    for (const auto& r : a->requests())
      if (r.find("|activethreads|") != std::string::npos) return true;
    return false;
  };
  auto settle_deadline = Clock::now() + std::chrono::seconds(30);
  for (auto& a : agents) {
    while (a && !registered(a.get()) && !a->closed_by_console() && Clock::now() < settle_deadline)
      std::this_thread::sleep_for(milliseconds(10));
  }
  std::multiset<std::string> expected;
  for (auto& a : agents) {
    if (!a) continue;
    if (registered(a.get()) && !a->closed_by_console()) {
      expected.insert(a->registration().agent_id);
    } else {
      pool->remove(a.get());
      a.reset();
    }
  }
  EXPECT_GT(connects.load(), kIdentities);
  EXPECT_GT(answered.load(), 0);
  std::printf("fault churn: %ld connections, %ld requests (%ld answered) in %lld s\n", connects.load(),
              requests.load(), answered.load(), static_cast<long long>(churn_for.count()));
  for (auto& a : agents)
    if (a) extra_agents_.push_back(std::move(a));
  finish("churn-512-agents-16-senders", expected);
}

}  // namespace
}  // namespace velmira::testing
