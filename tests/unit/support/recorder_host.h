// A HostCallbacks that records every call and answers from settable texts,
// in place of the Java console.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmira/registry/host_callbacks.h"

namespace velmira::testing {

// informAgentConnect arguments, copied out of the call.
struct ConnectCall {
  int index;
  std::string hostName, agentId, status;
  int logLevel, maxHeap, cpuCount;
  std::string osName, userName, addresses, jvmIdSysProp, jvmGroupIdSysProp, pool;
  // Keeps a null argument (nullopt) apart from an empty text.
  std::optional<std::string> inputArguments;
  int optimizationLevel;
};

class RecorderHost final : public registry::HostCallbacks {
 public:
  // What informAgentConnect answers; nullopt answers null.
  void set_connect_answer(std::optional<std::string> a) {
    std::lock_guard<std::mutex> hold(mu_);
    connect_answer = std::move(a);
  }
  // False makes the host act as if it lacked that method: kMissing from the connect and rules
  // calls, false from delete_agent.
  void set_methods(bool connect, bool del, bool rules_method) {
    std::lock_guard<std::mutex> hold(mu_);
    has_connect = connect;
    has_delete = del;
    has_rules = rules_method;
  }
  void set_rules(std::optional<std::string> r) {
    std::lock_guard<std::mutex> hold(mu_);
    rules = std::move(r);
  }

  // While held, informAgentConnect records its call and then waits (at
  // most 20 s) until released, as a slow Java handler would.
  void hold_connects(bool held) {
    {
      std::lock_guard<std::mutex> hold(mu_);
      connects_held_ = held;
    }
    cv_.notify_all();
  }
  // Waits until at least n informAgentConnect calls (deleteAgent calls)
  // have been made; false after timeout_ms.
  bool wait_connects(std::size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return connects_.size() >= n; });
  }
  bool wait_deletes(std::size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return deletes_.size() >= n; });
  }

  Result inform_agent_connect(const registry::AgentConnectInfo& i, std::string* answer) override {
    std::unique_lock<std::mutex> hold(mu_);
    if (!has_connect) return Result::kMissing;
    connects_.push_back(ConnectCall{
        i.index, i.hostName, i.agentId, i.status, i.logLevel, i.maxHeap, i.cpuCount, i.osName,
        i.userName, i.addresses, i.jvmIdSysProp, i.jvmGroupIdSysProp, i.pool,
        i.inputArguments ? std::optional<std::string>(i.inputArguments) : std::nullopt,
        i.optimizationLevel});
    cv_.notify_all();
    cv_.wait_for(hold, std::chrono::seconds(20), [this] { return !connects_held_; });
    if (!connect_answer) return Result::kNull;
    *answer = *connect_answer;
    return Result::kOk;
  }

  bool delete_agent(int index) override {
    std::lock_guard<std::mutex> hold(mu_);
    deletes_.push_back(index);
    cv_.notify_all();
    return has_delete;
  }

  Result get_active_rules(std::string* out) override {
    std::lock_guard<std::mutex> hold(mu_);
    // Counted before the checks, so calls answered with kMissing or kNull count too.
    ++rules_calls_;
    if (!has_rules) return Result::kMissing;
    if (!rules) return Result::kNull;
    *out = *rules;
    return Result::kOk;
  }

  std::vector<ConnectCall> connects() {
    std::lock_guard<std::mutex> hold(mu_);
    return connects_;
  }
  std::vector<int> deletes() {
    std::lock_guard<std::mutex> hold(mu_);
    return deletes_;
  }
  int rules_calls() {
    std::lock_guard<std::mutex> hold(mu_);
    return rules_calls_;
  }

 private:
  std::optional<std::string> connect_answer = std::string("pool1|jvm1|11|0|");
  bool has_connect = true;
  bool has_delete = true;
  std::optional<std::string> rules = std::string("rules-text");
  bool has_rules = true;
  bool connects_held_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ConnectCall> connects_;
  std::vector<int> deletes_;
  int rules_calls_ = 0;
};

// Installs a recorder for the life of the object.
class ScopedRecorder {
 public:
  // The registry is given the address of the member host. The destructor's body runs before host
  // is destroyed, so the pointer is withdrawn while it is still valid.
  ScopedRecorder() { registry::set_host_callbacks(&host); }
  ~ScopedRecorder() { registry::set_host_callbacks(nullptr); }
  RecorderHost host;
};

}  // namespace velmira::testing
