// The push worker threads.
#include "velmira/link/push_workers.h"

#include "velmira/channel/agent_access.h"
#include "velmira/registry/registry.h"

namespace velmira::link {

// Ring and flags get their full size here, one entry for each record of both tables, and are not
// resized later.
PushWorkers::PushWorkers(std::function<void()> attach, std::function<void()> detach)
    : attach_(std::move(attach)),
      detach_(std::move(detach)),
      ring_(2 * registry::kAgentsPerKind, nullptr),
      queued_(2 * registry::kAgentsPerKind, false) {}

// JVM records map to 0 up to kAgentsPerKind - 1 and DB records follow from kAgentsPerKind. A
// record must lie in one of the two tables.
std::size_t PushWorkers::index_of(const registry::JvmInfo* rec) {
  if (rec >= registry::dbinfo_base && rec < registry::dbinfo_base + registry::kAgentsPerKind)
    return registry::kAgentsPerKind + static_cast<std::size_t>(rec - registry::dbinfo_base);
  return static_cast<std::size_t>(rec - registry::jvminfo_base);
}

void PushWorkers::start() {
  {
    MutexLock hold(mu_);
    // Cleared before the threads exist; left set by an earlier stop, it would make them exit at
    // once.
    stopping_ = false;
  }
  for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { run(); });
}

void PushWorkers::queue(registry::JvmInfo* rec) {
  {
    MutexLock hold(mu_);
    const std::size_t i = index_of(rec);
    // One entry per record at most keeps count_ within the ring's size, so the write below cannot
    // overrun an unread entry.
    if (queued_[i]) return;
    queued_[i] = true;
    ring_[(head_ + count_) % ring_.size()] = rec;
    ++count_;
  }
  cv_.notify_one();
}

void PushWorkers::request_stop() {
  {
    MutexLock hold(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

void PushWorkers::stop() {
  request_stop();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  MutexLock hold(mu_);
  // Dropped records lose their flags too; a flag left set would make queue ignore that record
  // after the next start.
  for (std::size_t n = 0; n < count_; ++n) queued_[index_of(ring_[(head_ + n) % ring_.size()])] = false;
  head_ = count_ = 0;
}

void PushWorkers::run() {
  if (attach_) attach_();
  for (;;) {
    registry::JvmInfo* rec;
    {
      MutexLock hold(mu_);
      while (!stopping_ && count_ == 0) cv_.wait(mu_);
      // Tested before the ring is read, so a stop wins over records still waiting.
      if (stopping_) break;
      rec = ring_[head_];
      head_ = (head_ + 1) % ring_.size();
      --count_;
      // Cleared before the sending starts, so a record registered again during the exchange can be
      // queued anew.
      queued_[index_of(rec)] = false;
    }
    // Taking the lock sends what the record owes; a request that took it
    // first has sent it already.
    channel::AgentAccess agent(rec, "registration pushes");
  }
  if (detach_) detach_();
}

}  // namespace velmira::link
