// Exclusive access to an agent, removal of a dead agent, and the atomic
// exchange. Every exchange with an agent runs in this order:
//   get_exclusive_jvm_access; get_info; on 1 delete_jvm; release_jvm_lock.
//
// A record's agent lock is taken only here: through AgentAccess (or the
// two calls it makes), or by wake_exchange_and_lock for the listener.
// Whoever holds it has set busy, and clears busy as it lets go.
#pragma once

#include <cstddef>

#include "velmira/common/atomic_exchange.h"
#include "velmira/registry/jvm_info.h"

namespace velmira::channel {

// Blocks until the calling thread holds rec's agent lock, then sets busy.
// request is used only in log lines. First sends what a registration owes
// the agent (send_owed_pushes, registration_pushes.h: it may wait, at most
// the request time-out, for the listener to learn what that is, and removes
// the agent when a push fails), then a pending "CZPRequest".
void get_exclusive_jvm_access(registry::JvmInfo* rec, const char* request) ACQUIRE(rec->agent_lock);

// Clears busy and releases rec's agent lock, sending a pending "CZPRequest"
// before it lets go (and once more after, for one queued meanwhile, when
// the lock is still free).
void release_jvm_lock(registry::JvmInfo* rec) RELEASE(rec->agent_lock);

// Takes rec's agent lock for a thread that must not wait out a running
// exchange (the listener, which is about to replace or close the record's
// connection): when the lock is held, the record's socket is shut down, so
// that the exchange on it fails at once and removes the agent, and then
// the lock is awaited. Sets busy. A pending "CZPRequest" is not sent on
// the connection that is going away. Release with release_jvm_lock.
void wake_exchange_and_lock(registry::JvmInfo* rec) ACQUIRE(rec->agent_lock);

// Sends the no-answer "4|NoProcessing|CZPRequest" on rec's connection
// without ever waiting for rec's agent lock: at once when the lock is free,
// otherwise the thread that holds it sends it when it releases the lock
// (or the next one to take it). It is written only under the lock, so never
// on a connection that has been closed or replaced meanwhile; a connection
// replaced by a new registration drops it. A write that does not finish
// within the request time-out removes the agent, as a failed exchange does.
void send_czp_request(registry::JvmInfo* rec);

// Holds rec's agent lock (get_exclusive_jvm_access .. release_jvm_lock) for
// the life of the object, for callers that do more than one step under it.
// The analysis sees rec->agent_lock held in its scope. It cannot see it
// through std::optional<AgentAccess> (the listener's register_new), and it
// checks no record field by it: the [both] fields are written under the
// agent lock and registry_lock and read under either, which an annotation
// cannot say, and the [agent] ones are reached through record pointers
// whose lock it could name only at each use.
class SCOPED_CAPABILITY AgentAccess {
 public:
  enum WakeExchange { kWakeExchange };

  AgentAccess(registry::JvmInfo* rec, const char* request) ACQUIRE(rec->agent_lock) : rec_(rec) {
    get_exclusive_jvm_access(rec_, request);
  }
  // Takes the lock with wake_exchange_and_lock.
  AgentAccess(registry::JvmInfo* rec, WakeExchange) ACQUIRE(rec->agent_lock) : rec_(rec) {
    wake_exchange_and_lock(rec_);
  }
  ~AgentAccess() RELEASE() { release_jvm_lock(rec_); }
  AgentAccess(const AgentAccess&) = delete;
  AgentAccess& operator=(const AgentAccess&) = delete;

 private:
  registry::JvmInfo* rec_;
};

// Removes an agent whose exchange failed: tells Java (deleteAgent with the
// global agent index, through the calling thread's own JNI environment),
// clears heapDumpState, recycles the oldest non-active record when fewer
// than 26 records are free, and moves rec from the active to the
// non-active list. One lost connection is removed once: a record that is no
// longer active (already removed, or recycled) or that holds a connection
// (registered again since the failure) is left as it is and Java is not
// told; the former only has its heapDumpState cleared. A
// removed record owes its agent no registration pushes any more. The caller
// holds rec's agent lock; the registry lock is taken here.
void delete_jvm(registry::JvmInfo* rec) REQUIRES(rec->agent_lock);

// The whole calling order for one exchange: takes rec's agent lock, runs
// get_info, removes the agent on 1, releases the lock. Takes get_info's
// arguments in get_info's order and returns its result. The caller must
// not hold rec's agent lock or registry_lock.
int exchange_with_agent(registry::JvmInfo* rec, char* request, char* answer, int long_wait,
                        std::size_t capacity);

}  // namespace velmira::channel
