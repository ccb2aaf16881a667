// get_info against a simulated agent on loopback.
#include "velmira/channel/get_info.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/unit/channel/exchange_fixture.h"
#include "velmira/channel/agent_access.h"
#include "velmira/channel/connection.h"

namespace velmira::testing {
namespace {

using agentsim::Mode;

class GetInfoTest : public ExchangeFixture {};

TEST_F(GetInfoTest, AnswerFollowsTheHeaderWithoutTerminatorAndNoPingWhenRecent) {
  agentsim::Behaviour b;
  b.answer = "line1\x1dline2\x1f";
  registry::JvmInfo* rec = connect_agent(b);
  std::string text;
  ASSERT_EQ(exchange(rec, "1|showstack|256", &text), 0);
  EXPECT_EQ(header_, "simhost\x1dLinux\x1dSimvendor\x1d" "1.0\x1d" "7001\x1d");
  EXPECT_EQ(text, "line1\x1dline2\x1f");
  ASSERT_TRUE(agent_->wait_requests(1, 2000));
  EXPECT_EQ(agent_->requests()[0], "1|showstack|256");
  EXPECT_EQ(agent_->pings(), 0);
}

TEST_F(GetInfoTest, PingPrecedesARequestOnlyAfterTenSeconds) {
  registry::JvmInfo* rec = connect_agent();
  age_last_ping(rec, 9);  // up to 10 s (a second may tick over): no probe yet
  ASSERT_EQ(exchange(rec, "1|a|64", nullptr), 0);
  EXPECT_EQ(agent_->pings(), 0);
  age_last_ping(rec, 3);  // 12 s or more: past the interval even on the coarse clock
  ASSERT_EQ(exchange(rec, "1|b|64", nullptr), 0);
  EXPECT_EQ(agent_->pings(), 1);
  // The probe renewed lastPing: the next request goes without one.
  ASSERT_EQ(exchange(rec, "1|c|64", nullptr), 0);
  EXPECT_EQ(agent_->pings(), 1);
  EXPECT_EQ(agent_->requests().size(), 3u);
}

struct PingCase {
  const char* name;
  std::string reply;
  int rc;
};

void PrintTo(const PingCase& c, std::ostream* os) { *os << c.name; }

class PingReplyTest : public ExchangeFixture, public ::testing::WithParamInterface<PingCase> {};

TEST_P(PingReplyTest, ReplyCountsUpToItsFirstNul) {
  agentsim::Behaviour b;
  b.ping_reply = GetParam().reply;
  registry::JvmInfo* rec = connect_agent(b);
  age_last_ping(rec, 12);
  std::string text;
  EXPECT_EQ(exchange(rec, "1|showmem|64", &text), GetParam().rc);
  if (GetParam().rc == 1) {
    EXPECT_EQ(text, channel::JVM_Not_Active);
    EXPECT_EQ(rec->status, 'D');
    EXPECT_EQ(rec->sock, 0);
  } else {
    EXPECT_EQ(text, "OK\x1f");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PingReplyTest,
    ::testing::Values(PingCase{"WithNul", std::string("PING-A\0", 7), 0},
                      PingCase{"WithoutNul", "PING-A", 0},
                      PingCase{"NulThenJunk", std::string("PING-A\0zz", 9), 0},
                      PingCase{"JunkBeforeNul", std::string("PING-Ax\0", 8), 1},
                      PingCase{"WrongWord", std::string("PONG-A\0", 7), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each way an agent is found dead ends the same way: 'D', no socket, the
// canned answer, one agent fewer, and (through the calling order) Java told
// with the global index and the record moved to the non-active list.
struct DeadCase {
  const char* name;
  Mode mode;
  bool aged;       // PING first
  bool shut_write; // the console's side cannot send
};

void PrintTo(const DeadCase& c, std::ostream* os) { *os << c.name; }

class DeadAgentTest : public ExchangeFixture, public ::testing::WithParamInterface<DeadCase> {};

TEST_P(DeadAgentTest, EndsInStatusDAndRemoval) {
  ScopedRecorder recorder;
  agentsim::Behaviour b;
  b.mode = GetParam().mode;
  registry::JvmInfo* rec = connect_agent(b);
  if (GetParam().aged) age_last_ping(rec, 12);
  if (GetParam().shut_write) ::shutdown(rec->sock, SHUT_WR);
  int before = registry::active_num_jvm.load();

  char request[64] = "1|showstack|256";
  std::unique_ptr<char[]> answer(new char[4096]);
  EXPECT_EQ(channel::exchange_with_agent(rec, request, answer.get(), 0, 4096), 1);
  std::string all(answer.get());
  EXPECT_EQ(all, "simhost\x1dLinux\x1dSimvendor\x1d" "1.0\x1d" "7001\x1d" +
                     std::string(channel::JVM_Not_Active));
  EXPECT_EQ(rec->status, 'D');
  EXPECT_EQ(rec->sock, 0);
  EXPECT_EQ(registry::active_num_jvm.load(), before - 1);
  EXPECT_EQ(recorder.host.deletes(), std::vector<int>{rec->id});
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::java_agents.active_list_start, nullptr);
  EXPECT_EQ(registry::java_agents.non_active_list_start, rec);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DeadAgentTest,
    ::testing::Values(DeadCase{"SilentAfterPing", Mode::kSilent, true, false},
                      DeadCase{"ClosedMidAnswer", Mode::kCloseMidAnswer, false, false},
                      DeadCase{"ReadTimeOut", Mode::kGarbage, false, false},
                      DeadCase{"WriteError", Mode::kNormal, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GetInfoTest, NoSocketIsInvalidWithoutTraffic) {
  registry::JvmInfo* rec = connect_agent();
  close_record_socket(rec);
  rec->sock = 0;
  ::testing::internal::CaptureStderr();
  std::string text;
  EXPECT_EQ(exchange(rec, "1|showstack|256", &text), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid JVM simhost:4242\n");
  EXPECT_EQ(text, channel::JVM_Not_Active);
  EXPECT_EQ(rec->status, 'D');
}

TEST_F(GetInfoTest, CannedAnswersWithoutTraffic) {
  registry::JvmInfo* rec = connect_agent();
  std::string text;
  rec->status = 'U';
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(exchange(rec, "1|showstack|256", &text), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "CONSOLE JVM : Simvendor-1.0 on simhost is not supported");
  EXPECT_EQ(text, channel::Unsupported_Version);
  EXPECT_EQ(std::string(channel::Unsupported_Version),
            "Unsupported Version\x1d^\x1d^\x1d^\x1d^\x1d^\x1d^\x1d^\x1d^");
  rec->status = 'A';

  // The status probe is answered for a DB agent, sent to anyone else.
  copy_text(rec->vendor, "Zarnek");
  EXPECT_EQ(exchange(rec, "2|showyol|64", &text), 0);
  EXPECT_EQ(text, channel::DB_Agent);
  copy_text(rec->vendor, "Zarnek2");
  EXPECT_EQ(exchange(rec, "2|showyol|64", &text), 0);
  EXPECT_EQ(text, "OK\x1f");
  ASSERT_TRUE(agent_->wait_requests(1, 2000));
  EXPECT_EQ(agent_->requests(), std::vector<std::string>{"2|showyol|64"});
}

TEST_F(GetInfoTest, AnswerInManyPiecesIsAssembled) {
  agentsim::Behaviour b;
  b.mode = Mode::kSlow;
  b.answer = std::string(300, 'a') + "\x1f";
  b.chunk = 3;  // pieces also split the terminator
  b.chunk_pause_ms = 1;
  registry::JvmInfo* rec = connect_agent(b);
  std::string text;
  ASSERT_EQ(exchange(rec, "1|showstack|256", &text), 0);
  EXPECT_EQ(text, b.answer);
}

// One time-out bounds the whole exchange, not each read: an agent that
// sends its answer a piece at a time, each piece well within the time-out,
// fails at the deadline as a silent one does; the drop of an over-long
// answer's rest and the long wait keep the same rule, and so does a socket
// someone made non-blocking.
struct DripCase {
  const char* name;
  bool nonblocking;
  std::size_t cap;  // answer buffer: small makes the answer over-long
  int long_wait;
};

void PrintTo(const DripCase& c, std::ostream* os) { *os << c.name; }

class DripTest : public ExchangeFixture, public ::testing::WithParamInterface<DripCase> {};

TEST_P(DripTest, DrippingAnswerFailsAtTheDeadline) {
  ScopedRecorder recorder;
  const DripCase& c = GetParam();
  // The bound in force is 1 s; the other is long.
  settings::yoltimeout.store(c.long_wait ? 30 : 1);
  settings::yollooptimeout.store(c.long_wait ? 1 : 30);
  agentsim::Behaviour b;
  b.mode = Mode::kSlow;
  b.answer = std::string(200, 'a') + "\x1f";
  b.chunk = 8;
  b.chunk_pause_ms = 150;  // 26 pieces: about 4 s in all
  registry::JvmInfo* rec = connect_agent(b);
  if (c.nonblocking) ::fcntl(rec->sock, F_SETFL, ::fcntl(rec->sock, F_GETFL) | O_NONBLOCK);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(rec, "1|showstack|256", nullptr, c.cap, c.long_wait), 1);
  auto spent = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(spent, std::chrono::milliseconds(950));
  EXPECT_LT(spent, std::chrono::milliseconds(1600)) << "the exchange outlived its deadline";
  EXPECT_EQ(rec->status, 'D');
  EXPECT_EQ(rec->sock, 0);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, DripTest,
                         ::testing::Values(DripCase{"Answer", false, 4096, 0},
                                           DripCase{"NonBlockingSocket", true, 4096, 0},
                                           DripCase{"OverlongRest", false, 64, 0},
                                           DripCase{"LongWait", false, 4096, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A descriptor number comes back for a new connection once the old one is
// closed: the new socket waits its own time-out, not forever.
TEST_F(GetInfoTest, ReusedDescriptorNumberWaitsItsTimeOut) {
  registry::JvmInfo* first = connect_agent();
  ASSERT_EQ(exchange(first, "1|showstack|256", nullptr), 0);
  const int number = first->sock;
  channel::close_record_connection(first, 'D');
  agentsim::Behaviour b;
  b.mode = Mode::kSilent;
  registry::JvmInfo* rec = connect_agent(b);
  if (rec->sock != number) {
    if (::fcntl(number, F_GETFD) != -1) GTEST_SKIP() << "the number went to another descriptor";
    ASSERT_EQ(::dup2(rec->sock, number), number);
    ::close(rec->sock);
    rec->sock = number;
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(exchange(rec, "1|showstack|256", nullptr), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("yoltimeout = [1]"), std::string::npos);
}

TEST_F(GetInfoTest, TerminatorMustBeLast) {
  agentsim::Behaviour b;
  b.answer = std::string("abc") + kTerminator + "def";
  registry::JvmInfo* rec = connect_agent(b);
  std::string text;
  ASSERT_EQ(exchange(rec, "1|showstack|256", &text), 0);
  EXPECT_EQ(text, b.answer);
}

TEST_F(GetInfoTest, OverlongAnswerIsCutAndItsRestDrained) {
  agentsim::Behaviour b;
  b.mode = Mode::kOverlong;
  b.overlong_bytes = 200000;
  registry::JvmInfo* rec = connect_agent(b);
  const std::size_t cap = 1024;
  std::string text;
  ASSERT_EQ(exchange(rec, "1|showstack|256", &text, cap), 0);
  std::size_t room = cap - header_.size() - 1;
  EXPECT_EQ(text, std::string(room - 7, 'x'));
  // The rest did not stay on the connection: the next answer is whole.
  {
    agentsim::Behaviour nb = agent_->behaviour();
    nb.mode = Mode::kNormal;
    agent_->set_behaviour(nb);
  }
  ASSERT_EQ(exchange(rec, "1|showmem|64", &text, cap), 0);
  EXPECT_EQ(text, "OK\x1f");
}

TEST_F(GetInfoTest, AnswerThatExactlyFillsTheRoomIsWhole) {
  agentsim::Behaviour b;
  b.answer = std::string(100, 'y');
  registry::JvmInfo* rec = connect_agent(b);
  // header 35 bytes + 100 + 7 terminator + NUL
  std::string text;
  ASSERT_EQ(exchange(rec, "1|x|64", &text, 35 + 107 + 1), 0);
  EXPECT_EQ(text, b.answer);
}

TEST_F(GetInfoTest, HeapDumpStartMovesRequestedToRunningOnly) {
  agentsim::Behaviour b;
  b.send_notice = false;
  registry::JvmInfo* rec = connect_agent(b);
  rec->heapDumpState = 0;
  ASSERT_EQ(exchange(rec, "1|heapdump|64", nullptr), 0);
  EXPECT_EQ(rec->heapDumpState, 0);
  rec->heapDumpState = 2;
  std::string text;
  ASSERT_EQ(exchange(rec, "1|heapdump|64", &text), 0);
  EXPECT_EQ(text, "JVM Heap dump started.\x1f");
  EXPECT_EQ(rec->heapDumpState, 1);
}

TEST_F(GetInfoTest, TimeOutReportsTheTimeOutInUse) {
  agentsim::Behaviour b;
  b.mode = Mode::kSilent;
  registry::JvmInfo* rec = connect_agent(b);
  settings::yollooptimeout.store(1);
  yolloglevel.store(2);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(exchange(rec, "1|showstack|256", nullptr, 4096, 1), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "YOL Console: Socket timed out after recv -- client simhost:7001 is not Active [1] secs\n"
            "YOL Console yollooptimeout = [1]");
}

// An agent that has stopped reading: the console's sends can no longer go
// out once the small buffers of the connection are full. A send that does
// not finish within its time-out fails the exchange like a failed read.
struct StalledCase {
  const char* name;
  bool ping;                 // the PING is due and the buffers are already full
  std::size_t request_size;  // bytes of request text
  int long_wait;
};

void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.name; }

class StalledAgentTest : public ExchangeFixture, public ::testing::WithParamInterface<StalledCase> {
 protected:
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
    ExchangeFixture::TearDown();
  }

  registry::JvmInfo* connect_stalled() {
    peer_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    struct sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    EXPECT_EQ(::connect(peer_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int fd = ::accept(lfd_, nullptr, nullptr);
    EXPECT_GE(fd, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    velmira::MutexLock hold(registry::registry_lock);
    registry::JvmInfo* rec = registry::take_free_record(registry::lists_of_kind(0));
    rec->id = static_cast<int>(rec - registry::table_of_kind(0));
    copy_text(rec->hostName, "simhost");
    copy_text(rec->agentId, "7001");
    rec->status = 'A';
    rec->sock = fd;
    gettimeofday(&rec->lastPing, nullptr);
    registry::active_num_jvm.fetch_add(1);
    return rec;
  }

  int peer_ = -1;
};

TEST_P(StalledAgentTest, SendFailsTheExchangeWithinItsTimeOut) {
  ScopedRecorder recorder;
  registry::JvmInfo* rec = connect_stalled();
  // The bound in force is the one named for the send; the other is long.
  settings::yoltimeout.store(GetParam().ping ? 30 : 1);
  settings::yollooptimeout.store(GetParam().ping ? 1 : 30);
  if (GetParam().ping) {
    age_last_ping(rec, 12);
    char fill[4096] = {};
    while (::send(rec->sock, fill, sizeof fill, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
  }
  const int fd = rec->sock;
  std::string request(GetParam().request_size, 'x');
  request.resize(request.size() + 8, '\0');
  std::unique_ptr<char[]> answer(new char[4096]);
  std::atomic<int> rc{-1};
  auto t0 = std::chrono::steady_clock::now();
  std::thread requester([&] {
    rc = channel::exchange_with_agent(rec, request.data(), answer.get(), GetParam().long_wait, 4096);
  });
  for (int i = 0; i < 500 && rc.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto spent = std::chrono::steady_clock::now() - t0;
  if (rc.load() < 0) ::shutdown(fd, SHUT_RDWR);  // releases a send that never ends
  requester.join();
  ASSERT_LT(spent, std::chrono::seconds(3)) << "the send outlived its time-out";
  EXPECT_GE(spent, std::chrono::milliseconds(900));
  EXPECT_EQ(rc.load(), 1);
  EXPECT_EQ(rec->status, 'D');
  EXPECT_EQ(rec->sock, 0);
  EXPECT_EQ(recorder.host.deletes(), std::vector<int>{rec->id});
}

INSTANTIATE_TEST_SUITE_P(
    Sends, StalledAgentTest,
    ::testing::Values(StalledCase{"LargeRequest", false, 8u << 20, 0},
                      // The long wait is for the answer; the send keeps the request time-out.
                      StalledCase{"LargeLongWaitRequest", false, 8u << 20, 1},
                      StalledCase{"PingBehindFullBuffers", true, 16, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmira::testing
