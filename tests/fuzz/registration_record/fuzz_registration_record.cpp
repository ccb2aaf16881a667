// Registrations handled whole, one after another on a fresh registry, as
// the listener serves admitted connections: the first message is taken
// (one receive, then the agent's close), the record is found or taken and
// filled, Java is told (its answer comes from the input) and the agent,
// whose connection ends after its message, fails the exchanges that
// follow.
// The input's parts, split at "\xfe\xfe", alternate: a first message,
// Java's answer to it, the next first message, ... (at most four). The
// registry's invariants hold after each.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fuzz/first_message.h"
#include "tests/fuzz/fuzz_util.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/link/incoming.h"
#include "velmira/link/registration.h"
#include "velmira/link/registration_parse.h"
#include "velmira/registry/host_callbacks.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/settings.h"

using namespace velmira;

namespace {

class FuzzHost final : public registry::HostCallbacks {
 public:
  std::string answer;
  bool null_answer = false;
  Result inform_agent_connect(const registry::AgentConnectInfo&, std::string* out) override {
    if (null_answer) return Result::kNull;
    *out = answer;
    return Result::kOk;
  }
  bool delete_agent(int) override { return true; }
  Result get_active_rules(std::string* rules) override {
    *rules = "1|2|3";
    return Result::kOk;
  }
};

FuzzHost g_host;

// Detaches every record's connection and closes it as the console closes
// agent connections, so that nothing kept for a descriptor outlives it.
void close_all_records() {
  std::vector<securechannel::Connection> open;
  {
    velmira::MutexLock hold(registry::registry_lock);
    for (registry::JvmInfo* table : {registry::jvminfo_base, registry::dbinfo_base}) {
      for (int i = 0; i < registry::kAgentsPerKind; ++i) {
        if (table[i].sock == 0) continue;
        open.push_back(channel::record_connection(&table[i]));
        table[i].sock = 0;
        table[i].tlsContext = nullptr;
      }
    }
  }
  for (securechannel::Connection& c : open) channel::close_connection(c);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  channel::build_canned_answers();
  yolloglevel.store(0);
  settings::yoltimeout.store(1);
  settings::yollooptimeout.store(1);
  registry::set_host_callbacks(&g_host);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  registry::registry_init();
  std::vector<std::string> parts = fuzz::pieces_of(data, size);
  for (std::size_t i = 0; i < parts.size() && i < 8; i += 2) {
    int sv[2];
    if (!fuzz::stream_pair(sv)) break;
    // The agent's message is taken below and it sends nothing more; it
    // still takes requests.
    ::shutdown(sv[1], SHUT_WR);
    g_host.null_answer = i + 1 >= parts.size();
    g_host.answer = i + 1 < parts.size() ? parts[i + 1] : std::string();

    link::Incoming c;
    c.conn = channel::console_connection(sv[0], nullptr);
    copy_text(c.peer.dotted, "10.0.0.7");
    copy_text(c.peer.host, "fuzzhost");
    copy_text(c.peer.address, "10.0.0.7");
    c.peer.port = 40000;
    std::string message;
    if (fuzz::take_first_message({parts[i]}, &message) == link::FirstMessage::kRead && !message.empty() &&
        std::strncmp(message.c_str(), link::kHeapNoticePrefix, sizeof link::kHeapNoticePrefix - 1) != 0) {
      if (!link::handle_registration(c, message.data(), message.size(), nullptr)) link::release_incoming(c);
    } else {
      link::release_incoming(c);
    }
    ::close(sv[1]);
    velmira::MutexLock hold(registry::registry_lock);
    for (int kind = 0; kind < 2; ++kind) {
      if (const char* broken = registry::check_registry_invariants(kind)) {
        cons_msg("registry invariant broken: %s\n", broken);
        __builtin_trap();
      }
    }
  }
  close_all_records();
  return 0;
}
