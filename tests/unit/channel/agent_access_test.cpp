// Exclusive access, removal and recycling of agents, and xchg.
#include "velmira/channel/agent_access.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/unit/channel/exchange_fixture.h"
#include "tests/unit/support/registry_lists.h"
#include "velmira/common/console_messages.h"

namespace velmira::testing {
namespace {

class DeleteJvmTest : public ::testing::Test {
 protected:
  // The tests name slots by number, which holds only if each starts from a fresh registry that
  // hands out slot 0 first.
  void SetUp() override { registry::registry_init(); }

  // Takes n records of a kind onto the active list.
  std::vector<registry::JvmInfo*> take(int isDb, int n) {
    std::vector<registry::JvmInfo*> out;
    velmira::MutexLock hold(registry::registry_lock);
    for (int i = 0; i < n; ++i) {
      registry::JvmInfo* r = registry::take_free_record(registry::lists_of_kind(isDb));
      r->id = static_cast<int>(r - registry::table_of_kind(isDb));
      out.push_back(r);
    }
    return out;
  }

  void remove(registry::JvmInfo* r) {
    // delete_jvm runs with the record's agent_lock held and registry_lock free, so a test must not
    // hold registry_lock around this call.
    r->agent_lock.lock();
    channel::delete_jvm(r);
    r->agent_lock.unlock();
  }

  void expect_invariants() {
    velmira::MutexLock hold(registry::registry_lock);
    EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
    EXPECT_EQ(registry::check_registry_invariants(1), nullptr);
  }

  ScopedRecorder recorder_;
};

TEST_F(DeleteJvmTest, MovesToNonActiveEndAndTellsJavaTheGlobalIndex) {
  auto java = take(0, 4);
  auto db = take(1, 4);
  // Set to nonzero so that the 0 expected below shows that the removal cleared it.
  java[3]->heapDumpState = 1;
  remove(java[3]);
  remove(db[3]);
  remove(java[1]);
  // Java hears one index space for both kinds: the 256 Java slots come first, so DB slot 3 is
  // reported as 256 + 3 = 259.
  EXPECT_EQ(recorder_.host.deletes(), (std::vector<int>{3, 259, 1}));
  EXPECT_EQ(java[3]->heapDumpState, 0);
  EXPECT_EQ(slots_of(registry::java_agents.active_list_start, registry::jvminfo_base),
            (std::vector<int>{0, 2}));
  // active_list is the tail of the list and active_list_start its head. Removing slot 3 moves the
  // tail back to slot 2; removing slot 1 from the middle leaves it there.
  EXPECT_EQ(registry::java_agents.active_list, java[2]);
  // Removed records are appended, so the list runs in order of removal, 3 before 1, and its head
  // is the oldest.
  EXPECT_EQ(slots_of(registry::java_agents.non_active_list_start, registry::jvminfo_base),
            (std::vector<int>{3, 1}));
  EXPECT_EQ(slots_of(registry::db_agents.non_active_list_start, registry::dbinfo_base),
            (std::vector<int>{3}));
  expect_invariants();
}

// A second report of the same loss, here after a recycling as well, says
// nothing more to Java and moves nothing.
TEST_F(DeleteJvmTest, SecondRemovalOfTheSameLossSaysNothing) {
  auto java = take(0, 3);
  remove(java[0]);
  remove(java[2]);
  java[0]->heapDumpState = 2;  // asked for by a request queued behind the loss
  remove(java[0]);
  EXPECT_EQ(recorder_.host.deletes(), (std::vector<int>{0, 2}));
  EXPECT_EQ(java[0]->heapDumpState, 0);
  EXPECT_EQ(slots_of(registry::java_agents.non_active_list_start, registry::jvminfo_base),
            (std::vector<int>{0, 2}));
  remove(java[1]);  // the only active agent
  EXPECT_EQ(registry::java_agents.active_list_start, nullptr);
  EXPECT_EQ(registry::java_agents.active_list, nullptr);
  {
    velmira::MutexLock hold(registry::registry_lock);
    registry::recycle_oldest_non_active(registry::java_agents);  // slot 0 is free again
  }
  remove(java[0]);
  EXPECT_EQ(recorder_.host.deletes(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(registry::java_agents.free_list, java[0]);
  expect_invariants();
}

// A failure reported after the agent has registered again (the record holds
// a connection once more) belongs to the old connection: the record stays.
TEST_F(DeleteJvmTest, StaleFailureLeavesARecordWithAConnection) {
  auto java = take(0, 2);
  // A nonzero sock is what tells delete_jvm that the record holds a connection.
  java[1]->sock = 4242;  // never used as a descriptor here
  remove(java[1]);
  java[1]->sock = 0;
  EXPECT_TRUE(recorder_.host.deletes().empty());
  EXPECT_EQ(slots_of(registry::java_agents.active_list_start, registry::jvminfo_base),
            (std::vector<int>{0, 1}));
  expect_invariants();
}

TEST_F(DeleteJvmTest, MissingDeleteAgentIsReportedAndRemovalStillDone) {
  // The second flag withholds deleteAgent, as the message expected below shows.
  recorder_.host.set_methods(true, false, true);
  auto java = take(0, 1);
  ::testing::internal::CaptureStderr();
  remove(java[0]);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), " Method deleteAgent not found.\n");
  // The move between lists does not depend on Java having been told.
  EXPECT_EQ(registry::java_agents.non_active_list_start, java[0]);
}

// Works at the edge of the recycling threshold: a kind has 256 slots, so 230 taken leave 26 free,
// and one more leaves 25.
TEST_F(DeleteJvmTest, RecyclesTheOldestNonActiveOnlyBelow26Free) {
  auto java = take(0, 230);  // 26 free
  remove(java[10]);
  remove(java[20]);
  // Removal puts a record on the non-active list, not the free one, so the count stays at 26 and
  // both records remain non-active.
  EXPECT_EQ(registry::java_agents.free_list_num, 26);
  EXPECT_EQ(slots_of(registry::java_agents.non_active_list_start, registry::jvminfo_base),
            (std::vector<int>{10, 20}));
  auto more = take(0, 1);  // 25 free
  EXPECT_EQ(more[0]->id, 230);
  remove(java[30]);
  // The oldest (10) went to the end of the free list; the count stays.
  EXPECT_EQ(registry::java_agents.free_list_num, 25);
  // free_list is the tail, while records are taken from the front, so a recycled slot is the last
  // to be reused.
  EXPECT_EQ(registry::java_agents.free_list, java[10]);
  EXPECT_EQ(slots_of(registry::java_agents.non_active_list_start, registry::jvminfo_base),
            (std::vector<int>{20, 30}));
  // Each removal below the threshold recycles one record: 40 goes in and 20 comes out, so the
  // non-active list keeps its length.
  remove(java[40]);
  EXPECT_EQ(registry::java_agents.free_list, java[20]);
  EXPECT_EQ(slots_of(registry::java_agents.non_active_list_start, registry::jvminfo_base),
            (std::vector<int>{30, 40}));
  // The DB kind has its own count: nothing recycled there.
  auto db = take(1, 2);
  // With 254 DB slots free, these removals stay non-active even though the Java kind is below its
  // threshold.
  remove(db[0]);
  remove(db[1]);
  EXPECT_EQ(slots_of(registry::db_agents.non_active_list_start, registry::dbinfo_base),
            (std::vector<int>{0, 1}));
  expect_invariants();
}

class QueueTest : public ExchangeFixture {};

TEST_F(QueueTest, TwoThreadsOnOneAgentQueueOnItsLock) {
  agentsim::Behaviour b;
  b.mode = agentsim::Mode::kSlow;
  // The delay keeps the first exchange under way while the second request arrives, and the echo
  // lets each caller check that it got its own answer.
  b.slow_ms = 300;
  b.echo = true;
  registry::JvmInfo* rec = connect_agent(b);
  yolloglevel.store(2);
  ::testing::internal::CaptureStderr();
  std::string first, second;
  std::atomic<bool> first_in{false};
  std::thread t1([&] {
    char req[64] = "1|first|64";
    std::unique_ptr<char[]> ans(new char[1024]);
    // Locking and exchanging are separate calls here, unlike in exchange_with_agent, so that
    // first_in can be raised in between. The main thread waits for it and therefore cannot reach
    // the lock first.
    channel::get_exclusive_jvm_access(rec, req);
    first_in = true;
    EXPECT_EQ(rec->busy.load(), 1);
    EXPECT_EQ(channel::get_info(rec, req, ans.get(), 0, 1024), 0);
    first = ans.get();
    channel::release_jvm_lock(rec);
  });
  while (!first_in) std::this_thread::yield();
  char req[64] = "1|second|64";
  std::unique_ptr<char[]> ans(new char[1024]);
  EXPECT_EQ(channel::exchange_with_agent(rec, req, ans.get(), 0, 1024), 0);
  second = ans.get();
  t1.join();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Request 1|second|64 waiting in queue for JVM simhost:7001\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Request 1|second|64 obtained lock for JVM simhost:7001\n"), std::string::npos) << err;
  EXPECT_NE(first.find("1|first|64"), std::string::npos);
  EXPECT_NE(second.find("1|second|64"), std::string::npos);
  // The agent saw the requests in the order in which the lock was taken.
  EXPECT_EQ(agent_->requests(), (std::vector<std::string>{"1|first|64", "1|second|64"}));
  EXPECT_EQ(rec->busy.load(), 0);
}

// Counts the console's "waiting in queue" lines (log level 2) while it is
// in scope, in place of writing them.
std::atomic<int> queued_lines{0};
bool count_queued_line(const char* text) {
  if (std::strstr(text, " waiting in queue for JVM ") != nullptr) queued_lines.fetch_add(1);
  return true;
}
struct QueuedLines {
  QueuedLines() {
    queued_lines.store(0);
    yolloglevel.store(2);
    set_console_channel(count_queued_line);
  }
  ~QueuedLines() {
    set_console_channel(nullptr);
    yolloglevel.store(0);
  }
};

// Requests queued behind an exchange that fails each find no connection and
// get JVM_Not_Active with result 1; the loss is counted and reported once.
TEST_F(QueueTest, WaitersAfterAFailedExchangeFindNoSocket) {
  ScopedRecorder recorder;
  agentsim::Behaviour b;
  b.mode = agentsim::Mode::kCloseMidAnswer;
  b.slow_ms = 0;
  registry::JvmInfo* rec = connect_agent(b);
  const int before = registry::active_num_jvm.load();
  constexpr int kWaiters = 6;
  std::vector<int> rcs(kWaiters, -1);
  QueuedLines queued_lines_scope;
  std::vector<std::string> answers(kWaiters);
  channel::get_exclusive_jvm_access(rec, "holder");
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      char req[64] = "1|second|64";
      std::unique_ptr<char[]> ans(new char[1024]);
      rcs[i] = channel::exchange_with_agent(rec, req, ans.get(), 0, 1024);
      answers[i] = ans.get();
    });
  }
  // Each waiter says so once it has found the lock held, and then takes it
  // only after the failed exchange has let go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (queued_lines.load() < kWaiters && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(queued_lines.load(), kWaiters);
  char req[64] = "1|first|64";
  std::unique_ptr<char[]> ans(new char[1024]);
  EXPECT_EQ(channel::get_info(rec, req, ans.get(), 0, 1024), 1);
  channel::delete_jvm(rec);
  channel::release_jvm_lock(rec);
  for (auto& t : waiters) t.join();
  const std::string canned =
      "simhost\x1dLinux\x1dSimvendor\x1d"
      "1.0\x1d"
      "7001\x1d" +
      std::string(channel::JVM_Not_Active);
  for (int i = 0; i < kWaiters; ++i) {
    EXPECT_EQ(rcs[i], 1);
    EXPECT_EQ(answers[i], canned);
  }
  EXPECT_EQ(recorder.host.deletes(), (std::vector<int>{0}));
  EXPECT_EQ(registry::active_num_jvm.load(), before - 1);
  EXPECT_EQ(agent_->requests(), (std::vector<std::string>{"1|first|64"}));
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(slots_of(registry::java_agents.non_active_list_start, registry::jvminfo_base),
            std::vector<int>{0});
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

// A pending "CZPRequest" whose write fails removes the agent as the lock is
// taken; the request that took the lock then finds no connection and adds
// nothing to that removal.
TEST_F(QueueTest, FailedPendingCzpWriteIsTheOnlyRemoval) {
  ScopedRecorder recorder;
  registry::JvmInfo* rec = connect_agent();
  const int before = registry::active_num_jvm.load();
  ::shutdown(rec->sock, SHUT_WR);  // every write on it fails
  rec->czpPending.store(true);
  ::testing::internal::CaptureStderr();
  char req[64] = "1|showstack|256";
  std::unique_ptr<char[]> ans(new char[1024]);
  EXPECT_EQ(channel::exchange_with_agent(rec, req, ans.get(), 0, 1024), 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Invalid JVM simhost:4242\n"), std::string::npos) << err;
  EXPECT_NE(std::string(ans.get()).find(channel::JVM_Not_Active), std::string::npos);
  EXPECT_EQ(recorder.host.deletes(), (std::vector<int>{0}));
  EXPECT_EQ(registry::active_num_jvm.load(), before - 1);
  EXPECT_EQ(rec->sock, 0);
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::java_agents.non_active_list_start, rec);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

// The listener's way in: an exchange hung on a silent agent is ended at
// once (it fails and removes the agent), not waited out.
TEST_F(QueueTest, WakeThenLockEndsAHungExchange) {
  ScopedRecorder recorder;
  settings::yoltimeout.store(30);
  agentsim::Behaviour b;
  b.mode = agentsim::Mode::kSilent;
  registry::JvmInfo* rec = connect_agent(b);
  int rc = -1;
  std::thread t1([&] {
    char req[64] = "1|hung|64";
    std::unique_ptr<char[]> ans(new char[1024]);
    rc = channel::exchange_with_agent(rec, req, ans.get(), 0, 1024);
  });
  while (rec->busy.load() != 1) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  {
    channel::AgentAccess access(rec, channel::AgentAccess::kWakeExchange);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(rec->busy.load(), 1);
    velmira::MutexLock hold(registry::registry_lock);
    EXPECT_EQ(rec->sock, 0);
    EXPECT_EQ(rec->status, 'D');
  }
  t1.join();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(rec->busy.load(), 0);
  EXPECT_EQ(recorder.host.deletes(), std::vector<int>{0});
}

// xchg stores the new value and returns the old one, which makes it a lock: whoever gets 0 back
// has taken it, and whoever gets 1 has changed nothing.
TEST(XchgTest, ReturnsThePreviousValueAndGuardsACounter) {
  std::atomic<int> word{0};
  EXPECT_EQ(xchg(1, &word), 0);
  EXPECT_EQ(xchg(1, &word), 1);
  xchg_release(&word);
  EXPECT_EQ(word.load(), 0);

  // Deliberately not atomic: only the lock built on word keeps increments from being lost, so 4
  // threads of 20000 rounds must give exactly 80000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        while (xchg(1, &word) != 0) std::this_thread::yield();
        ++counter;
        // The release must also make the increment visible to the next thread that gets 0 from
        // xchg.
        xchg_release(&word);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
}  // namespace velmira::testing
