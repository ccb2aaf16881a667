// A few threads that serve many simulated agents (Agent::serve_once), for
// runs of hundreds of agents where a thread each would be more than a test
// machine may allow. Agent k is served by thread k mod the pool's size, so
// an agent whose answers block (Mode::kSlow) holds up the others of its
// thread: give such agents a thread of their own (Agent::start).
//
// Thread-safety: add and remove may be called from any thread; each
// thread's list of agents is guarded by its Stripe's lock, held while that
// thread polls and serves them, and where_mu_ guards which list an agent is
// on.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tools/agentsim/agent_sim.h"

namespace agentsim {

class ServerPool {
 public:
  explicit ServerPool(int threads);
  ~ServerPool();
  ServerPool(const ServerPool&) = delete;
  ServerPool& operator=(const ServerPool&) = delete;

  // a is served from now on, until remove(a); it must outlive that.
  void add(Agent* a);
  // Returns once no thread serves a any more.
  void remove(Agent* a);

 private:
  struct Stripe {
    std::mutex mu;
    std::vector<Agent*> agents;  // guarded by mu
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
