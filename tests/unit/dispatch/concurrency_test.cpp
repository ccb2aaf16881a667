// Many threads sending requests to many agents at once, with queries and
// listings walking the registry meanwhile: every answer reaches its own
// caller. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "agents_fixture.h"
#include "velmira/dispatch/heap_dump.h"
#include "velmira/dispatch/pool_queries.h"

namespace velmira::testing {
namespace {

// Puts the request path under load from threads that share the registry and the agents'
// connections. Background readers loop on a flag that is set only after the senders have joined,
// so they overlap the whole run. Faults seen in the loops are mostly counted in atomics and
// checked after the joins. The first two tests end by checking the registry's invariants under
// registry_lock, where nullptr means that no rule is broken.
class ConcurrencyTest : public AgentsFixture {};

TEST_F(ConcurrencyTest, SixteenThreadsEightAgentsNoCrossTalk) {
  constexpr int kAgents = 8;
  constexpr int kThreads = 16;
  constexpr int kRounds = 40;
  for (int i = 0; i < kAgents; ++i) {
    AgentSetup s;
    s.agentId = std::to_string(7001 + i);
    // The agent sends back the request it got, so an answer shows which call it belongs to.
    s.behaviour.echo = true;
    connect(s);
  }

  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Threads eight apart aim at the same agent in the same round, so they compete for its
        // connection: threads 1 and 9 both start at slot 1.
        int slot = (t + r) % kAgents;
        std::string id = std::to_string(7001 + slot);
        std::string slot_text = std::to_string(slot);
        // Thread and round make each request unique, so a swapped answer cannot match. Thread 9 in
        // round 3 asks slot 4, agent 7005, and expects an echo ending in "t9|r3".
        std::string p1 = "t" + std::to_string(t);
        std::string p2 = "r" + std::to_string(r);
        std::string text;
        int code =
            call_yolreq({"thrinfo", "simhost", id.c_str(), slot_text.c_str(), p1.c_str(), p2.c_str()}, &text);
        std::string expected = "Request\x1E" + slot_text + "\x1D" + header("simhost", id) + "\x1F" +
                               "1|showstack|256|" + p1 + "|" + p2;
        if (code != 0 || text != expected) wrong.fetch_add(1);
      }
    });
  }
  // Readers of the registry meanwhile.
  std::thread reader([&] {
    while (!done.load()) {
      for (int slot = 0; slot < kAgents; ++slot) {
        dispatch::getJvmPoolName(slot);
        dispatch::getYolJvmHostname(slot);
        dispatch::isDumpingHeap(slot);
        settings::allow_request(slot);
      }
      dispatch::jvmsInPool("pool1");
      std::string listing;
      // The listing sends probes of its own, so it also competes with the senders for the agents.
      call_yolreq({"showjvm", nullptr, nullptr, nullptr, "All"}, &listing);
    }
  });
  for (auto& th : threads) th.join();
  done.store(true);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(recorder_.host.deletes().empty());
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
}

TEST_F(ConcurrencyTest, FailuresWhileOthersWalkKeepTheRegistrySound) {
  constexpr int kAgents = 6;
  for (int i = 0; i < kAgents; ++i) {
    AgentSetup s;
    s.agentId = std::to_string(7001 + i);
    if (i % 2 == 1) s.behaviour.mode = agentsim::Mode::kCloseMidAnswer;
    connect(s);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kAgents; ++t) {
    threads.emplace_back([&, t] {
      std::string id = std::to_string(7001 + t);
      std::string slot = std::to_string(t);
      // Results are ignored: the agents in odd slots fail, and later calls may find them already
      // removed by this thread or by the listing.
      for (int r = 0; r < 5; ++r) call_yolreq({"jvminfo", "simhost", id.c_str(), slot.c_str()});
    });
  }
  threads.emplace_back([&] {
    for (int r = 0; r < 5; ++r) call_yolreq({"showjvm", nullptr, nullptr, nullptr, "All"});
  });
  for (auto& th : threads) th.join();
  velmira::MutexLock hold(registry::registry_lock);
  EXPECT_EQ(registry::check_registry_invariants(0), nullptr);
  int active = 0;
  for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
    // Only the healthy slots 0, 2 and 4 may remain; the count below shows that none of them was
    // lost as well.
    EXPECT_EQ(r->id % 2, 0);
    ++active;
  }
  EXPECT_EQ(active, kAgents / 2);
}

TEST_F(ConcurrencyTest, HeapDumpQueriesWhileDumpsStartAndEnd) {
  AgentSetup s;
  s.behaviour.heap_dump_command = "|showmem|256";
  s.behaviour.send_notice = false;
  connect(s);
  std::atomic<bool> done{false};
  std::atomic<int> bad_state{0};
  std::thread queries([&] {
    while (!done.load()) {
      int st = dispatch::isDumpingHeap(0);
      if (st != 0 && st != 1 && st != 2) bad_state.fetch_add(1);
      dispatch::allowHeapDump(0);
    }
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int r = 0; r < 20; ++r) {
        // The remainder picks the request, so kinds mix on the one agent: in round 0, threads 0 to
        // 3 send summary, dump, thrinfo and summary.
        const char* name = (t + r) % 3 == 0 ? "jvmheapsummary" : (t + r) % 3 == 1 ? "jvmheapdump" : "thrinfo";
        EXPECT_EQ(call_yolreq({name, "simhost", "7001", "0"}), 0);
      }
    });
  }
  for (auto& th : senders) th.join();
  done.store(true);
  queries.join();
  EXPECT_EQ(bad_state.load(), 0);
}

}  // namespace
}  // namespace velmira::testing
