// The installed host callbacks, and the default that finds no Java methods.
#include "velmira/registry/host_callbacks.h"

#include <atomic>

namespace velmira::registry {

namespace {

class NoHost final : public HostCallbacks {
 public:
  Result inform_agent_connect(const AgentConnectInfo&, std::string*) override { return Result::kMissing; }
  bool delete_agent(int) override { return false; }
  Result get_active_rules(std::string*) override { return Result::kMissing; }
};

NoHost no_host;
std::atomic<HostCallbacks*> installed{&no_host};

}  // namespace

HostCallbacks& host_callbacks() { return *installed.load(); }

void set_host_callbacks(HostCallbacks* callbacks) {
  installed.store(callbacks != nullptr ? callbacks : &no_host);
}

}  // namespace velmira::registry
