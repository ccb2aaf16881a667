// Java's part without Java, for programs that only need registrations to
// go through: every registration is answered at once with the same text.
#pragma once

#include <string>

#include "velmira/registry/host_callbacks.h"

namespace velmira::testing {

class QuietHost final : public registry::HostCallbacks {
 public:
  Result inform_agent_connect(const registry::AgentConnectInfo&, std::string* answer) override {
    *answer = "pool|jvm|1|0|";
    return Result::kOk;
  }
  bool delete_agent(int) override { return true; }
  Result get_active_rules(std::string* rules) override {
    rules->clear();
    return Result::kOk;
  }
};

}  // namespace velmira::testing
