// The pool's threads: each polls its agents' connections, and its wake-up
// descriptor, and serves the agents with data.
#include "tools/agentsim/server_pool.h"

#include <algorithm>
#include <limits>

namespace agentsim {

namespace {
// A round's longest poll: add, remove and the destructor wake the thread,
// so this only bounds a wait that nothing else ends.
constexpr int kPollMs = 200;
}  // namespace

ServerPool::ServerPool(int threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) stripes_.push_back(std::make_unique<Stripe>());
  for (auto& s : stripes_) s->thread = std::thread([this, p = s.get()] { run(p); });
}

ServerPool::~ServerPool() {
  stop_.store(true);
  for (auto& s : stripes_) s->wake.signal();
  for (auto& s : stripes_) s->thread.join();
}

void ServerPool::add(Agent* a) {
  Stripe* s;
  {
    std::lock_guard<std::mutex> hold(where_mu_);
    s = stripes_[next_++ % stripes_.size()].get();
    where_[a] = s;
  }
  {
    std::lock_guard<std::mutex> hold(s->mu);
    s->agents.push_back(a);
    ++s->changes;
  }
  s->wake.signal();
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
  std::unique_lock<std::mutex> hold(s->mu);
  s->agents.erase(std::remove(s->agents.begin(), s->agents.end(), a), s->agents.end());
  const std::uint64_t change = ++s->changes;
  s->wake.signal();
  // A round that copied the list after this change does not hold a, and
  // the rounds before it have ended.
  s->round_ended.wait(hold, [&] { return s->taken >= change; });
}

void ServerPool::run(Stripe* s) {
  std::vector<Agent*> owners;
  std::vector<pollfd> fds;
  while (!stop_.load()) {
    {
      std::lock_guard<std::mutex> hold(s->mu);
      owners.clear();
      for (Agent* a : s->agents)
        if (!a->closed_by_console()) owners.push_back(a);
      s->taken = s->changes;
    }
    s->round_ended.notify_all();
    fds.assign(1, pollfd{});
    fds[0].fd = s->wake.fd();
    fds[0].events = POLLIN;
    // A TLS agent may hold a whole record already read: serve it at once.
    bool buffered = false;
    for (Agent* a : owners) {
      pollfd p{};
      p.fd = a->fd();
      p.events = POLLIN;
      fds.push_back(p);
      buffered = buffered || a->has_buffered();
    }
    if (velmira::platform::sock_poll(fds.data(), fds.size(), buffered ? 0 : kPollMs) < 0) continue;
    if (fds[0].revents != 0) s->wake.drain();
    for (std::size_t k = 0; k < owners.size(); ++k)
      if (fds[k + 1].revents != 0 || owners[k]->has_buffered()) owners[k]->serve_once(0);
  }
  {
    std::lock_guard<std::mutex> hold(s->mu);
    s->taken = std::numeric_limits<std::uint64_t>::max();
  }
  s->round_ended.notify_all();
}

}  // namespace agentsim
