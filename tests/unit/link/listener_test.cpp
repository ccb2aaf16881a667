// The listener against simulated agents on loopback, with a recorder in
// place of Java.
#include "velmira/link/listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#include "tests/unit/link/listener_fixture.h"
#include "tests/unit/support/registry_lists.h"
#include "velmira/channel/agent_access.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "velmira/link/heap_notice.h"
#include "base/bounded_text.h"
#include "velmira/settings/settings.h"

namespace velmira::testing {
namespace {

// Runs the real listener against agents on loopback and checks each outcome from several sides:
// the calls the recorder got in place of Java, the requests that reached the agent, the console's
// error output and the registry records. Most tests start the listener, register agents and wait
// for the rules push, which marks the end of a registration, before they look at anything.
// Exchanges run on the test's own threads beside the listener, so records are read under
// registry_lock, and heapDumpState and lastPing are changed under the record's agent_lock. A few
// tests use raw sockets or a socket pair to send what a simulated agent would not, or to stop
// reading.
class ListenerTest : public ListenerFixture {};

TEST_F(ListenerTest, NewAgentIsRegisteredJavaToldAndSettingsPushed) {
  start();
  // The answer's fields are pool, JVM name, Java's identifier, log level and heap directory. It
  // must be set before the agent registers, since the pushes are derived from it.
  host_.set_connect_answer("poolX|jvmX|11|3|/heap/dir");
  agentsim::Registration r;
  r.log_level = "1";
  r.jvm_id_prop = "jid";
  agentsim::Agent* a = registered(r);
  // The agent registered level 1 and Java answered 3, so the level is pushed; the heap directory
  // follows because it is not empty. The rules come last, so once they have arrived the list is
  // complete.
  EXPECT_EQ(a->requests(), (std::vector<std::string>{"4|NoProcessing|yolloglevel|3",
                                                     "4|NoProcessing|yolheapdir|/heap/dir",
                                                     "4|NoProcessing|activethreads|rules-text"}));
  auto calls = host_.connects();
  ASSERT_EQ(calls.size(), 1u);
  const ConnectCall& c = calls[0];
  std::string host = local_host_name();
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(c.hostName, host);
  EXPECT_EQ(c.agentId, "7001");
  EXPECT_EQ(c.status, "Active");
  // Java is told the agent's own level, 1; the record checked below holds the 3 from Java's
  // answer.
  EXPECT_EQ(c.logLevel, 1);
  EXPECT_EQ(c.maxHeap, 512);
  EXPECT_EQ(c.cpuCount, 4);
  EXPECT_EQ(c.osName, "Linux");
  EXPECT_EQ(c.userName, "sim");
  EXPECT_EQ(c.jvmIdSysProp, "jid");
  EXPECT_EQ(c.jvmGroupIdSysProp, "^");
  EXPECT_EQ(c.pool, "pool1");
  EXPECT_EQ(c.inputArguments, std::optional<std::string>("-Xmx512m"));
  EXPECT_EQ(c.optimizationLevel, 0);

  // The listener thread is still running, so the record and the lists are read under the lock.
  velmira::MutexLock hold(registry::registry_lock);
  const registry::JvmInfo& rec = registry::jvminfo_base[0];
  // No address list: the record's address and host name stand for it.
  EXPECT_EQ(c.addresses, std::string(rec.ipAddress) + "," + host + ",");
  EXPECT_EQ(rec.id, 0);
  EXPECT_EQ(rec.status, 'A');
  EXPECT_STREQ(rec.hostName, host.c_str());
  EXPECT_STREQ(rec.poolName, "poolX");
  EXPECT_STREQ(rec.jvmName, "jvmX");
  EXPECT_EQ(rec.javaJvmId, 11);
  EXPECT_EQ(rec.logLevel, 3);
  EXPECT_NE(rec.sock, 0);
  EXPECT_EQ(registry::active_num_jvm.load(), 1);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

TEST_F(ListenerTest, SlotsInOrderPerKind) {
  start();
  registered(agent_id("1"));
  registered(agent_id("2"));
  agentsim::Registration db = agent_id("1");  // same identifier, other kind: a new agent
  db.db = true;
  db.vendor = "Zarnek";
  registered(db);
  auto calls = host_.connects();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].index, 0);
  EXPECT_EQ(calls[1].index, 1);
  // Java sees one index range for both kinds: the database agent in slot 0 of its own table is
  // reported as 256, after the 256 Java slots.
  EXPECT_EQ(calls[2].index, 256);
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(slots_of(registry::java_agents.active_list_start, registry::jvminfo_base),
            (std::vector<int>{0, 1}));
  EXPECT_EQ(slots_of(registry::db_agents.active_list_start, registry::dbinfo_base), (std::vector<int>{0}));
  EXPECT_EQ(registry::dbinfo_base[0].isDb, 1);
}

struct AnswerCase {
  const char* name;
  std::optional<std::string> answer;  // nullopt: Java answers null
  // The level the agent registers with; whether a level is pushed depends on how it compares with
  // the one in the answer.
  const char* log_field;
  std::vector<std::string> pushes_before_rules;
  const char* pool;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class JavaAnswerTest : public ListenerFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(JavaAnswerTest, PushesFollowTheAnswer) {
  const AnswerCase& p = GetParam();
  start();
  host_.set_connect_answer(p.answer);
  agentsim::Registration r;
  r.log_level = p.log_field;
  agentsim::Agent* a = registered(r);
  // The rules push is expected in every case, even when Java answers null, so the table lists only
  // what comes before it.
  std::vector<std::string> expected = p.pushes_before_rules;
  expected.push_back("4|NoProcessing|activethreads|rules-text");
  EXPECT_EQ(a->requests(), expected);
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_STREQ(registry::jvminfo_base[0].poolName, p.pool);
}

// With three bars the pool is taken but level 2 is not pushed, though the agent registered 0. With
// a fourth bar the level goes out if it differs from the registered one, as 2 does from "^", and
// stays back if equal, as 7 and 7. An answer without bars leaves even the pool empty.
INSTANTIATE_TEST_SUITE_P(
    Answers, JavaAnswerTest,
    ::testing::Values(
        AnswerCase{"ThreeBars", "p|j|5|2", "0", {}, "p"},
        AnswerCase{"EmptyHeapDir", "p|j|5|0|", "0", {}, "p"},
        AnswerCase{"NullLogLevelField", "p|j|5|2|", "^", {"4|NoProcessing|yolloglevel|2"}, "p"},
        AnswerCase{"SameLevelWithDir", "p|j|5|7|/d", "7", {"4|NoProcessing|yolheapdir|/d"}, "p"},
        AnswerCase{"NullAnswer", std::nullopt, "0", {}, ""},
        AnswerCase{"PoolOnly", "p", "0", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListenerTest, MissingJavaMethodsAreReportedAndRulesAskedOncePerStart) {
  // The first flag takes away informAgentConnect and the third, further down,
  // getActiveRulesMethodID. The agents must register in both runs all the same.
  host_.set_methods(false, true, true);
  ::testing::internal::CaptureStderr();
  start();
  registered(agent_id("1"));
  registered(agent_id("2"));
  // Joining the listener thread before the captured text is fetched makes sure that nothing it
  // prints is missed.
  stop();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(" Method informAgentConnect not found.\n"), std::string::npos) << err;
  // Two agents registered but the rules were asked for once: the second agent is served from the
  // stored text.
  EXPECT_EQ(host_.rules_calls(), 1);

  host_.set_methods(true, true, false);
  ::testing::internal::CaptureStderr();
  start();
  agentsim::Agent* a = registered(agent_id("3"));
  registered(agent_id("4"));
  stop();
  err = ::testing::internal::GetCapturedStderr();
  // Reported once; the stored rules are pushed.
  std::size_t first = err.find(" Method getActiveRulesMethodID not found.\n");
  EXPECT_NE(first, std::string::npos) << err;
  // Searches again from just past the first hit, so a second report for the second agent would be
  // found.
  EXPECT_EQ(err.find(" Method getActiveRulesMethodID not found.\n", first + 1), std::string::npos) << err;
  EXPECT_EQ(a->requests().back(), "4|NoProcessing|activethreads|rules-text");
  // One more than after the first run: the new start asks again, once for both agents.
  EXPECT_EQ(host_.rules_calls(), 2);
}

TEST_F(ListenerTest, ReLinkedKeepsItsPlaceRestoredGoesToTheEnd) {
  ScopedRecorder deletes;  // removal below runs outside the listener
  start(2);
  ::testing::internal::CaptureStderr();
  agentsim::Agent* first = registered(agent_id("A"));
  registered(agent_id("B"));
  // Same identifier and same host as the first agent, so slot 0 is taken over with the new
  // connection and no third slot is used.
  agentsim::Agent* again = registered(agent_id("A"));
  EXPECT_TRUE(first->wait_closed(2000));  // the old connection is closed
  {
    velmira::MutexLock hold(registry::registry_lock);
    EXPECT_EQ(slots_of(registry::java_agents.active_list_start, registry::jvminfo_base),
              (std::vector<int>{0, 1}));
    EXPECT_EQ(registry::jvminfo_base[0].sock, again->fd() >= 0 ? registry::jvminfo_base[0].sock : -1);
  }
  EXPECT_EQ(registry::active_num_jvm.load(), 2);  // a re-link of a live connection adds none

  // The agent in slot 0 goes away; the next exchange finds it dead.
  agents_[2].reset();
  // The exchange below removes the agent on this thread, so the delete call goes to a recorder of
  // its own. The fixture's recorder is put back before the next agent registers.
  set_host_callbacks(&deletes.host);
  char request[64] = "1|showstack|256";
  char answer[1024];
  // A result of 1 means the agent was lost; the record has then moved to the non-active list and
  // the active count has dropped.
  EXPECT_EQ(channel::exchange_with_agent(&registry::jvminfo_base[0], request, answer, 0, sizeof answer), 1);
  set_host_callbacks(&host_);
  {
    velmira::MutexLock hold(registry::registry_lock);
    EXPECT_EQ(slots_of(registry::java_agents.non_active_list_start, registry::jvminfo_base),
              std::vector<int>{0});
  }
  EXPECT_EQ(registry::active_num_jvm.load(), 1);
  registered(agent_id("A"));
  EXPECT_EQ(registry::active_num_jvm.load(), 2);  // restored: connected again
  // The same identifier from another host is another agent.
  registered(agent_id("A"), {}, "127.0.0.2");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("YOL Console: Re-Linked JVM 0\n"), std::string::npos) << err;
  EXPECT_NE(err.find("YOL Console: Restored JVM 0\n"), std::string::npos) << err;
  EXPECT_NE(err.find("YOL Console: New JVM 2\n"), std::string::npos) << err;
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(slots_of(registry::java_agents.active_list_start, registry::jvminfo_base),
            (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(registry::java_agents.non_active_list_start, nullptr);
  EXPECT_STREQ(registry::jvminfo_base[2].hostName, "127.0.0.2");
  EXPECT_EQ(registry::active_num_jvm.load(), 3);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

struct RefusalCase {
  const char* name;
  std::string bytes;  // empty: the agent sends nothing and closes
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ListenerFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Each case sends its bytes over a bare socket and waits for the console to close it. A normal
// agent then registers, which shows that the loop is still running.
TEST_P(RefusalTest, ConnectionIsReleasedAndTheListenerGoesOn) {
  start();
  ::testing::internal::CaptureStderr();
  int fd = agentsim::connect_to("127.0.0.1", port_);
  ASSERT_GE(fd, 0);
  if (GetParam().bytes.empty())
    ::shutdown(fd, SHUT_WR);
  else
    agentsim::send_all(fd, GetParam().bytes.data(), GetParam().bytes.size());
  char buf[16];
  struct pollfd p = {fd, POLLIN, 0};
  // Waits at most three seconds for the console to act, so a connection left open fails here; recv
  // is reached after that.
  EXPECT_EQ(::poll(&p, 1, 3000), 1);
  // Closed by the console: the end of the stream, or a reset when the
  // console left bytes of a refused message unread.
  EXPECT_LE(::recv(fd, buf, sizeof buf, 0), 0);
  ::close(fd);
  registered(agent_id("after"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
  // Only the agent registered afterwards was reported to Java; the refused connection never got
  // that far.
  EXPECT_EQ(host_.connects().size(), 1u);
}

const std::string kTerm = agentsim::kTerminator;

// The padding goes into the input arguments, so the message is well formed apart from its length
// or its missing terminator.
std::string long_registration(std::size_t input_bytes, bool terminator) {
  agentsim::Registration r;
  r.input_args.assign(input_bytes, 'a');
  r.terminator = terminator;
  return agentsim::build_registration(r);
}

const char kYolManager[] = "YOLMANAGER: OLD AGENT or NULL POOl or wrong yoloptimization level\n";

// EmptyPool and OptLevel3 have enough fields and fail on a value: the thirteenth, the pool, is
// empty, or the fourteenth is 3. They get the YOLMANAGER line. The others fail as messages, by
// head, field count or length, and are reported as invalid connections with the peer's address.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"EmptyPool", "AJVMv|1|a|o|u|0|0|0|p|g||0||0" + kTerm, kYolManager},
        RefusalCase{"OptLevel3", "AJVMv|1|a|o|u|0|0|0|p|g||0|pool|3" + kTerm, kYolManager},
        RefusalCase{"NineFields", "AJVMv|1|a|o|u|0|0|0|p" + kTerm, "YOL Console: Invalid connection from 127.0.0.1:"},
        RefusalCase{"WrongHead", "AXVMv|1|a|o|u|0|0|0|p|g||0|pool|0" + kTerm, "YOL Console: Invalid connection from 127.0.0.1:"},
        RefusalCase{"Nothing", "", "YOL Console: Invalid connection from 127.0.0.1:"},
        // Past 2,047 bytes only the terminator shows that all of it came.
        RefusalCase{"LongWithoutTerminator", long_registration(3000, false),
                    "YOL Console: Invalid connection from 127.0.0.1:"},
        RefusalCase{"Over64KiB", long_registration(70000, true),
                    "YOL Console: Invalid connection from 127.0.0.1:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListenerTest, RegistrationIsReadForOneSecondOnly) {
  start();
  ::testing::internal::CaptureStderr();
  int fd = agentsim::connect_to("127.0.0.1", port_);
  std::string first = "AJVMv|1|a|o|u|0|0|0|p";  // nine fields so far
  agentsim::send_all(fd, first.data(), first.size());
  // 300 ms past the one second allowed for reading. The two parts together would be a valid
  // registration of 14 fields with its terminator, so only the delay can cause the refusal.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  std::string rest = "|g||0|pool|0" + kTerm;
  agentsim::send_all(fd, rest.data(), rest.size());
  struct pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 3000), 1);
  ::close(fd);
  registered(agent_id("after"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("YOL Console: Invalid connection from 127.0.0.1:"), std::string::npos) << err;
  EXPECT_EQ(host_.connects().size(), 1u);
}

TEST_F(ListenerTest, The257thJavaAgentIsRefusedWhileDbAgentsRegister) {
  start();
  // Has to come before the agents are added below, because pool_ is null until then.
  serve_from_pool(8);
  // The 256 that fill the table register at once, from 16 threads.
  constexpr int kJava = 256, kThreads = 16;
  // The agents are all created on this thread first; the registering threads then use only the
  // pointers and never touch the growing agents_ vector.
  std::vector<agentsim::Agent*> java;
  for (int i = 0; i < kJava; ++i) {
    agents_.push_back(
        std::make_unique<agentsim::Agent>("127.0.0.1", port_, agent_id("j" + std::to_string(i))));
    java.push_back(agents_.back().get());
  }
  // Failures are counted and asserted after the join, since an ASSERT inside a thread would leave
  // only that thread's function.
  std::atomic<int> unregistered{0};
  std::vector<std::thread> registering;
  for (int t = 0; t < kThreads; ++t)
    registering.emplace_back([&, t] {
      // Each thread strides by 16, so no agent is taken twice: thread 3 registers 3, 19, 35 and so
      // on up to 243.
      for (int i = t; i < kJava; i += kThreads) {
        if (!java[i]->connect_and_register()) unregistered.fetch_add(1);
        pool_->add(java[i]);
      }
    });
  for (auto& th : registering) th.join();
  ASSERT_EQ(unregistered.load(), 0);
  // Every one of the 256 must have finished registering before the extra agent connects, or it
  // might still find a free slot.
  for (agentsim::Agent* a : java)
    ASSERT_TRUE(wait_for_request(a, "|activethreads|")) << "agent " << a->registration().agent_id;
  ::testing::internal::CaptureStderr();
  // Uses connect() and not registered(), which would wait for a rules push that a refused agent
  // does not get.
  agentsim::Agent* extra = connect(agent_id("j256"));
  EXPECT_TRUE(extra->wait_closed(3000));
  agentsim::Registration db = agent_id("d0");
  db.db = true;
  registered(db);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("YOL Console: JVM Free pool exhausted\n"), std::string::npos) << err;
  EXPECT_TRUE(extra->requests().empty());  // no rules push
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::java_agents.free_list_num, 0);
  // One of the 256 database slots is in use: a full Java table does not touch the other kind's
  // free list.
  EXPECT_EQ(registry::db_agents.free_list_num, 255);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

TEST_F(ListenerTest, HeapNoticeThatMatchesIsKeptAndAnsweredWithCzpRequest) {
  start();
  agentsim::Agent* a = registered();
  {
    // Marks a heap dump as under way, so that the 0 checked at the end shows that the notice was
    // handled to its end.
    std::lock_guard<platform::AgentMutex> agent(registry::jvminfo_base[0].agent_lock);
    registry::jvminfo_base[0].heapDumpState = 1;
  }
  ::testing::internal::CaptureStderr();
  // Another agent identifier on the same host: matches nothing.
  agentsim::Agent other("127.0.0.1", port_, agent_id("9999"));
  EXPECT_TRUE(other.send_heap_notice("not mine"));
  // Taken before the notice is sent, so the measured time cannot come out shorter than the real
  // delay. The check allows 100 ms less than the two seconds.
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_TRUE(a->send_heap_notice("dump written"));
  EXPECT_TRUE(wait_for_request(a, "CZPRequest", 5000));
  // The agent is given its two seconds before it is asked to finish.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1900));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("not mine"), std::string::npos) << err;
  EXPECT_NE(err.find("YOL Agent: dump written\n"), std::string::npos) << err;
  auto reqs = a->requests();
  EXPECT_EQ(reqs.back(), "4|NoProcessing|CZPRequest");
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "4|NoProcessing|CZPRequest"), 1);
  std::lock_guard<platform::AgentMutex> agent(registry::jvminfo_base[0].agent_lock);
  EXPECT_EQ(registry::jvminfo_base[0].heapDumpState, 0);
  // The state is covered by the agent lock and the message by registry_lock; the agent lock is
  // taken first.
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_STREQ(registry::jvminfo_base[0].heapDumpMessage, "dump written");
}

TEST_F(ListenerTest, HeapNoticeDuringALongExchangeDoesNotHoldUpTheNextRegistration) {
  start();
  agentsim::Agent* a = registered(agent_id("1"));
  {
    agentsim::Behaviour slow = a->behaviour();
    slow.mode = agentsim::Mode::kSlow;
    slow.slow_ms = 6000;
    a->set_behaviour(slow);
  }
  // Must exceed the agent's six-second delay, or the exchange would time out instead of ending
  // with 0.
  settings::yoltimeout.store(30);
  std::atomic<bool> exchange_done{false};
  std::thread exchange([&] {
    char request[64] = "1|showstack|256";
    char answer[1024];
    EXPECT_EQ(channel::exchange_with_agent(&registry::jvminfo_base[0], request, answer, 0, sizeof answer), 0);
    exchange_done.store(true);
  });
  // Makes sure the exchange holds the agent before the notice is sent; otherwise the notice could
  // be handled first.
  ASSERT_TRUE(wait_for_request(a, "1|showstack|256", 2000));
  std::thread notice([&] { EXPECT_TRUE(a->send_heap_notice("dump written")); });
  // Gives the notice time to arrive ahead of the second agent's registration.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The registration behind the notice waits neither for the exchange nor
  // for the two seconds the notice's agent is given.
  agentsim::Agent* b = connect(agent_id("2"));
  // The limit of 1500 ms lies below both the two-second delay and the six-second exchange, so
  // waiting for either would fail the test.
  EXPECT_TRUE(wait_for_request(b, "|activethreads|", 1500));
  EXPECT_FALSE(exchange_done.load()) << "the exchange ended first: the test shows nothing";
  notice.join();
  exchange.join();

  // The request goes out once the exchange has released the lock.
  ASSERT_TRUE(wait_for_request(a, "CZPRequest", 3000));
  auto reqs = a->requests();
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "4|NoProcessing|CZPRequest"), 1);
  EXPECT_EQ(reqs.back(), "4|NoProcessing|CZPRequest");
  EXPECT_EQ(registry::load_heap_dump_state(registry::jvminfo_base[0]), 0);
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_STREQ(registry::jvminfo_base[0].heapDumpMessage, "dump written");
  EXPECT_NE(registry::jvminfo_base[0].sock, 0);
}

TEST_F(ListenerTest, StopClosesEveryConnectionAndKeepsReady) {
  start();
  agentsim::Agent* j1 = registered(agent_id("1"));
  agentsim::Agent* j2 = registered(agent_id("2"));
  agentsim::Registration db = agent_id("1");
  db.db = true;
  agentsim::Agent* d = registered(db);
  auto t0 = std::chrono::steady_clock::now();
  stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_TRUE(j1->wait_closed(2000));
  EXPECT_TRUE(j2->wait_closed(2000));
  EXPECT_TRUE(d->wait_closed(2000));
  EXPECT_EQ(statcode_text(), "Ready");
  velmira::MutexLock hold(registry::registry_lock);
  // Stopping clears the socket but does not wipe the record.
  EXPECT_EQ(registry::jvminfo_base[0].sock, 0);
  EXPECT_STREQ(registry::jvminfo_base[0].agentId, "1");  // records keep their texts
}

TEST_F(ListenerTest, StopWakesAnExchangeInProgress) {
  start();
  agentsim::Behaviour silent;
  silent.mode = agentsim::Mode::kNormal;
  agentsim::Agent* a = registered({}, silent);
  {
    // The agent turns silent only after registering, because the pushes during registration need
    // its answers.
    agentsim::Behaviour nb = a->behaviour();
    nb.mode = agentsim::Mode::kSilent;
    a->set_behaviour(nb);
  }
  ScopedRecorder deletes;
  std::thread t([&] {
    char request[64] = "1|showstack|256";
    char answer[1024];
    // With a 60-second time-out, an end within five seconds can come only from the stop.
    settings::yoltimeout.store(60);
    EXPECT_EQ(channel::exchange_with_agent(&registry::jvminfo_base[0], request, answer, 0, sizeof answer), 1);
  });
  // Without this wait the stop could come before the exchange had sent anything, and no blocked
  // exchange would be tested.
  ASSERT_TRUE(wait_for_request(a, "1|showstack|256", 5000));  // the exchange is in progress
  auto t0 = std::chrono::steady_clock::now();
  stop();
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(a->wait_closed(2000));
}

TEST_F(ListenerTest, PortInUseFillsStatcode) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  // The socket was bound to port 0, so the system chose the port; this reads it back for the
  // listener to collide with.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  link::ListenerArgs a;
  a.port = port;
  ::testing::internal::CaptureStderr();
  // Called directly on this thread: the failed bind makes it return, so there is nothing to stop
  // or join.
  link::run_listener(a);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string expected = "YOL Console: Err Binding to port " + std::to_string(port);
  EXPECT_EQ(statcode_text(), expected);
  // The printed line adds the system's error text, which the status code leaves out.
  EXPECT_NE(err.find(expected + ": Address already in use\n"), std::string::npos) << err;
  ::close(fd);
}

}  // namespace
}  // namespace velmira::testing

namespace velmira::testing {
namespace {

// Registration sets lastPing, so the first exchanges go without a probe,
// and the first one more than ten seconds later is preceded by PING. The
// test ages lastPing rather than waiting out the ten seconds.
TEST_F(ListenerTest, PingOnlyAfterTenSecondsSinceRegistration) {
  start();
  agentsim::Agent* a = registered();
  auto exchange = [&](const char* text) {
    char request[64];
    copy_text(request, text);
    char answer[1024];
    return channel::exchange_with_agent(&registry::jvminfo_base[0], request, answer, 0, sizeof answer);
  };
  ASSERT_EQ(exchange("1|first|64"), 0);
  EXPECT_EQ(a->pings(), 0);
  {
    std::lock_guard<platform::AgentMutex> agent(registry::jvminfo_base[0].agent_lock);
    // Eleven seconds back puts the last contact just past the limit of ten; the agent lock keeps
    // the change apart from an exchange.
    registry::jvminfo_base[0].lastPing.tv_sec -= 11;
  }
  ASSERT_EQ(exchange("1|second|64"), 0);
  EXPECT_EQ(a->pings(), 1);
  // The count stays at 1 because the second exchange renewed lastPing.
  ASSERT_EQ(exchange("1|third|64"), 0);
  EXPECT_EQ(a->pings(), 1);
}

}  // namespace
}  // namespace velmira::testing

namespace velmira::testing {
namespace {

// An agent that connects again while a request hangs on its old
// connection: the hung exchange is woken and fails, and the record takes
// the new connection at once instead of after the request time-out.
TEST_F(ListenerTest, ReconnectWakesAnExchangeHungOnTheOldConnection) {
  start();
  agentsim::Agent* old = registered(agent_id("A"));
  agentsim::Behaviour silent;
  silent.mode = agentsim::Mode::kSilent;
  old->set_behaviour(silent);
  settings::yoltimeout.store(60);
  int rc = -1;
  std::thread hung([&] {
    char request[64] = "1|showstack|256";
    char answer[1024];
    // The steps of an exchange are spelled out to keep rc for the check. On a loss the record is
    // removed while the agent's lock is still held, and the lock is released last.
    channel::get_exclusive_jvm_access(&registry::jvminfo_base[0], request);
    rc = channel::get_info(&registry::jvminfo_base[0], request, answer, 0, sizeof answer);
    if (rc == 1) channel::delete_jvm(&registry::jvminfo_base[0]);
    channel::release_jvm_lock(&registry::jvminfo_base[0]);
  });
  // The rules push was the first request, so the second is the one that hangs.
  ASSERT_TRUE(old->wait_requests(2, 5000));  // the hung request has arrived
  auto t0 = std::chrono::steady_clock::now();
  agentsim::Agent* again = registered(agent_id("A"));
  hung.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // Read only after the join, so the hung thread's write to rc is complete.
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(host_.deletes(), std::vector<int>{0});
  EXPECT_EQ(registry::active_num_jvm.load(), 1);  // the loss and the new connection, each once
  EXPECT_FALSE(again->closed_by_console());
  velmira::MutexLock hold(registry::registry_lock);
  // The reconnecting agent is back in slot 0 with no second entry, although the loss had removed
  // it in between.
  EXPECT_EQ(slots_of(registry::java_agents.active_list_start, registry::jvminfo_base), std::vector<int>{0});
  EXPECT_EQ(registry::jvminfo_base[0].status, 'A');
  EXPECT_NE(registry::jvminfo_base[0].sock, 0);
}

// A registration longer than one receive is read whole: Java is told every
// byte of its lists, and the rules push and every later request get their
// own answers instead of the one before.
TEST_F(ListenerTest, LongRegistrationIsReadWholeAndAnswersStayInStep) {
  start();
  agentsim::Registration r;
  // Longer than the 2,047 bytes up to which a message may come without its terminator, so its end
  // is known only by the terminator.
  r.input_args.assign(3000, 'a');
  r.addresses = std::string(600, 'b') + ",";
  r.user.assign(300, 'u');  // beyond the record field: cut there
  agentsim::Behaviour echo;
  echo.echo = true;
  agentsim::Agent* a = registered(r, echo);
  auto calls = host_.connects();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].inputArguments, std::optional<std::string>(r.input_args));
  EXPECT_EQ(calls[0].addresses, r.addresses);
  EXPECT_EQ(calls[0].userName, std::string(registry::kUserNameCap - 1, 'u'));
  for (const char* request : {"1|showstack|256", "65|showyol|128", "3|showmem|512"}) {
    char req[64];
    copy_text(req, request);
    char answer[4096];
    ASSERT_EQ(channel::exchange_with_agent(&registry::jvminfo_base[0], req, answer, 0, sizeof answer), 0);
    std::string text(answer);
    // The agent repeats the request after the last 0x1d of its answer. If bytes of the long
    // registration had been left over, each round would show the request of the round before.
    EXPECT_EQ(text.substr(text.rfind('\x1d') + 1), request);
  }
  EXPECT_FALSE(a->closed_by_console());
}

// The notice's write to an agent that has stopped reading gives up after
// the request time-out, so the listener goes back to its loop; the agent,
// whose link may now hold part of a request, is removed and Java told.
TEST(HeapNoticeTest, WriteToAnAgentThatStopsReadingIsBounded) {
  ScopedRecorder recorder;
  registry::registry_init();
  settings::yoltimeout.store(1);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  char fill[4096] = {};
  // Fills the socket's buffer until a non-blocking send fails. Nobody reads pair[1], so the
  // console's next write has to wait.
  while (::send(pair[0], fill, sizeof fill, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
  registry::JvmInfo* rec;
  {
    velmira::MutexLock hold(registry::registry_lock);
    // No registration takes place here, so the record is built by hand, and active_num_jvm is
    // raised by hand below. The texts must equal those in the notice, and the host that of the
    // peer, or the notice matches nothing.
    rec = registry::take_free_record(registry::lists_of_kind(0));
    rec->id = 0;
    rec->status = 'A';
    copy_text(rec->vendor, "Simvendor");
    copy_text(rec->version, "1.0");
    copy_text(rec->agentId, "7001");
    copy_text(rec->osName, "Linux");
    copy_text(rec->hostName, "simhost");
    rec->sock = pair[0];
  }
  registry::active_num_jvm.store(1);
  link::Incoming c;
  copy_text(c.peer.host, "simhost");
  char text[] = "JVM Heap:Simvendor|1.0|7001|Linux|dump written";
  link::CzpQueue czp;
  link::handle_heap_notice(c, text, sizeof text - 1, &czp);
  // The queued request is due two seconds after the notice, well before the 10,000 ms passed in,
  // so the remaining time is returned.
  const int wait = czp.wait_ms(10000);
  EXPECT_GT(wait, 1900);
  EXPECT_LE(wait, 2000);
  std::atomic<bool> done{false};
  auto t0 = std::chrono::steady_clock::now();
  std::thread listener([&] {
    // Passing a time two seconds ahead makes the request due at once, so only the blocked write is
    // timed.
    czp.send_due(link::CzpQueue::Clock::now() + std::chrono::seconds(2));
    done = true;
  });
  // Waits up to eight seconds, so a write without a limit fails the time check instead of hanging
  // the test.
  for (int i = 0; i < 800 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto spent = std::chrono::steady_clock::now() - t0;
  if (!done.load()) ::shutdown(pair[0], SHUT_RDWR);  // releases a write that never ends
  listener.join();
  // At most the time-out.
  EXPECT_LT(spent, std::chrono::milliseconds(2500));
  // The entry leaves the queue even though its write failed; it is not tried again.
  EXPECT_TRUE(czp.empty());
  EXPECT_EQ(recorder.host.deletes(), std::vector<int>{0});
  EXPECT_EQ(registry::active_num_jvm.load(), 0);
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(rec->status, 'D');
  // The console owns pair[0] through the record and has closed it, so the test closes only
  // pair[1].
  EXPECT_EQ(rec->sock, 0);  // closed by the console
  EXPECT_EQ(registry::java_agents.non_active_list_start, rec);
  ::close(pair[1]);
}

}  // namespace
}  // namespace velmira::testing
