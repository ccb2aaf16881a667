// The pool's threads: each polls its agents' connections and serves the
// ones with data.
#include "tools/agentsim/server_pool.h"

#include <algorithm>

#include "base/platform.h"

namespace agentsim {

namespace {
// How long a thread waits for data before it looks at its list again (and
// how long remove() may wait for it).
constexpr int kPollMs = 5;
}  // namespace

ServerPool::ServerPool(int threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) stripes_.push_back(std::make_unique<Stripe>());
  for (auto& s : stripes_) s->thread = std::thread([this, p = s.get()] { run(p); });
}

ServerPool::~ServerPool() {
  stop_.store(true);
  for (auto& s : stripes_) s->thread.join();
}

void ServerPool::add(Agent* a) {
  Stripe* s;
  {
    std::lock_guard<std::mutex> hold(where_mu_);
    s = stripes_[next_++ % stripes_.size()].get();
    where_[a] = s;
  }
  std::lock_guard<std::mutex> hold(s->mu);
  s->agents.push_back(a);
}

void ServerPool::remove(Agent* a) {
  Stripe* s;
  {
    std::lock_guard<std::mutex> hold(where_mu_);
    auto it = where_.find(a);
    if (it == where_.end()) return;
    s = it->second;
    where_.erase(it);
  }
  std::lock_guard<std::mutex> hold(s->mu);
  s->agents.erase(std::remove(s->agents.begin(), s->agents.end(), a), s->agents.end());
}

void ServerPool::run(Stripe* s) {
  std::vector<struct pollfd> fds;
  std::vector<Agent*> owners;
  while (!stop_.load()) {
    std::lock_guard<std::mutex> hold(s->mu);
    fds.clear();
    owners.clear();
    for (Agent* a : s->agents)
      if (!a->closed_by_console()) {
        pollfd p{};
        p.fd = a->fd();
        p.events = POLLIN;
        fds.push_back(p);
        owners.push_back(a);
      }
    // A TLS agent may hold a whole record already read: serve it at once.
    bool buffered = false;
    for (Agent* a : owners) buffered = buffered || a->has_buffered();
    if (velmira::platform::sock_poll(fds.data(), fds.size(), buffered ? 0 : kPollMs) < 0) continue;
    for (std::size_t k = 0; k < fds.size(); ++k)
      if (fds[k].revents != 0 || owners[k]->has_buffered()) owners[k]->serve_once(0);
  }
}

}  // namespace agentsim
