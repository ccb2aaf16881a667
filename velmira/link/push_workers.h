// The threads that send registration pushes (velmira/registry/push_plan.h)
// off the listener thread.
#pragma once

#include <functional>
#include "base/mutex.h"
#include <thread>
#include <vector>

#include "velmira/registry/jvm_info.h"

namespace velmira::link {

// A few threads, so that an agent that does not answer its pushes holds
// one of them, for at most its request time-out, and the others serve the
// next registrations. Each takes a queued record's agent lock, which sends
// what is owed (get_exclusive_jvm_access), and lets go. Owned by the
// listener: started before the accept loop, stopped after it; queue is for
// the listener thread, the rest for the thread that owns the object.
class PushWorkers {
 public:
  static constexpr int kThreads = 4;

  // attach and detach (either may be empty) run on each worker thread at
  // its start and end: the JNI layer attaches it to the JVM, so that a
  // removal can tell Java.
  PushWorkers(std::function<void()> attach, std::function<void()> detach);
  ~PushWorkers() { stop(); }
  PushWorkers(const PushWorkers&) = delete;
  PushWorkers& operator=(const PushWorkers&) = delete;

  void start();
  // Queues rec, unless it is queued already (a record owes one plan at a
  // time; the worker sends whatever it owes when it comes to it). Never
  // blocks: the queue holds every record of both tables.
  void queue(registry::JvmInfo* rec);
  // From now on the threads take no more records.
  void request_stop();
  // Ends the threads after the exchanges they are in; records still queued
  // are dropped (their connections are about to close). Idempotent.
  void stop();

 private:
  void run();
  static std::size_t index_of(const registry::JvmInfo* rec);

  std::function<void()> attach_, detach_;
  Mutex mu_;
  CondVar cv_;                                            // waited on with mu_
  std::vector<registry::JvmInfo*> ring_ GUARDED_BY(mu_);  // sized once for every record
  std::vector<bool> queued_ GUARDED_BY(mu_);              // by index_of
  std::size_t head_ GUARDED_BY(mu_) = 0;
  std::size_t count_ GUARDED_BY(mu_) = 0;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::vector<std::thread> threads_;  // the owner's
};

}  // namespace velmira::link
