// A few threads that serve many simulated agents (Agent::serve_once), for
// runs of hundreds of agents where a thread each would be more than a test
// machine may allow. Agent k is served by thread k mod the pool's size, so
// an agent whose answers block (Mode::kSlow) holds up the others of its
// thread: give such agents a thread of their own (Agent::start).
//
// A thread takes a copy of its list under its Stripe's lock and polls and
// serves without holding it, so add and remove never wait on a poll: add
// wakes the thread at once, and the new agent is polled from the next
// round on. Bytes that arrive between an agent's registration and its add
// wait in the socket (or in its TLS session's buffer, which the thread
// looks at first), so registering first and adding right after loses
// nothing; adding first would let the thread use a TLS session that
// connect_and_register is still setting up.
//
// Thread-safety: add and remove may be called from any thread but a pool
// thread; where_mu_ guards which list an agent is on, each Stripe's mu its
// list and round counts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tools/agentsim/agent_sim.h"
#include "base/platform.h"

namespace agentsim {

class ServerPool {
 public:
  explicit ServerPool(int threads);
  // Ends every thread; the agents still added are left as they are.
  ~ServerPool();
  ServerPool(const ServerPool&) = delete;
  ServerPool& operator=(const ServerPool&) = delete;

  // a is polled from its thread's next round on (the thread is woken
  // now), until remove(a); a must be registered (or adopted) first and
  // outlive that.
  void add(Agent* a);
  // Returns once no thread polls or serves a any more: the round that may
  // still hold a has ended. Waits at most for the agent being served now.
  void remove(Agent* a);

 private:
  struct Stripe {
    std::mutex mu;
    std::condition_variable round_ended;  // signalled with mu after each round
    std::vector<Agent*> agents;           // guarded by mu
    std::uint64_t changes = 0;            // guarded by mu: list changes made
    std::uint64_t taken = 0;              // guarded by mu: changes the current round's copy holds
    bool idle = true;                     // guarded by mu: no round is running
    velmira::platform::Waker wake;        // readable once the list has changed or stop_ is set
    std::thread thread;
  };
  void run(Stripe* s);

  std::vector<std::unique_ptr<Stripe>> stripes_;
  std::atomic<bool> stop_{false};
  std::mutex where_mu_;
  std::unordered_map<Agent*, Stripe*> where_;  // guarded by where_mu_
  unsigned next_ = 0;                          // guarded by where_mu_
};

}  // namespace agentsim
