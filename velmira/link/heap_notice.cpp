// Heap-dump notices.
#include "velmira/link/heap_notice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "velmira/channel/agent_access.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "velmira/link/registration_parse.h"
#include "velmira/registry/registry.h"

namespace velmira::link {

namespace {

// The agent waits this long after its notice before it is asked to finish.
constexpr auto kCzpDelay = std::chrono::seconds(2);

// True when stored equals field as a registration would have stored it.
bool stored_equals(const char* stored, std::size_t cap, std::string_view field) {
  std::size_t n = field.size() < cap - 1 ? field.size() : cap - 1;
  return std::strlen(stored) == n && std::memcmp(stored, field.data(), n) == 0;
}

// The identity a notice names.
struct Named {
  std::string_view vendor, version, agent_id, os, host;
};

bool matches(const registry::JvmInfo* r, const Named& n) {
  return stored_equals(r->vendor, registry::kVendorCap, n.vendor) &&
         stored_equals(r->version, registry::kVersionCap, n.version) &&
         stored_equals(r->agentId, registry::kAgentIdCap, n.agent_id) &&
         stored_equals(r->osName, registry::kOsNameCap, n.os) && n.host == r->hostName;
}

registry::JvmInfo* find_notice_agent(const Named& n) {
  MutexLock hold(registry::registry_lock);
  for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next)
    if (matches(r, n)) return r;
  for (registry::JvmInfo* r = registry::java_agents.non_active_list_start; r != nullptr; r = r->next)
    if (matches(r, n)) return r;
  return nullptr;
}

}  // namespace

int CzpQueue::wait_ms(int cap, Clock::time_point now) const {
  long long ms = cap;
  for (const Due& d : due_) {
    if (d.at <= now) return 0;
    // Rounded up, so that the wake-up finds it due.
    ms = std::min<long long>(ms, std::chrono::ceil<std::chrono::milliseconds>(d.at - now).count());
  }
  return static_cast<int>(ms);
}

void CzpQueue::send_due(Clock::time_point now) {
  for (std::size_t i = 0; i < due_.size();) {
    if (due_[i].at > now) {
      ++i;
      continue;
    }
    const Due d = std::move(due_[i]);
    due_.erase(due_.begin() + static_cast<std::ptrdiff_t>(i));
    registry::JvmInfo* rec = find_notice_agent({d.vendor, d.version, d.agent_id, d.os, d.host});
    if (rec != nullptr) channel::send_czp_request(rec);
  }
}

void handle_heap_notice(const Incoming& c, char* text, std::size_t len, CzpQueue* later) {
  cut_terminator(text, len);
  HeapNotice n;
  if (!parse_heap_notice(text, &n)) return;
  const Named named{n.vendor, n.version, n.agent_id, n.os, c.peer.host};
  registry::JvmInfo* rec = find_notice_agent(named);
  if (rec == nullptr) return;

  char message[registry::kHeapDumpMessageCap];
  copy_text_n(message, n.text.data(), n.text.size());
  // Neither step waits for the agent lock: an exchange with this agent may
  // run for as long as its time-out, and the listener must go on serving
  // registrations meanwhile.
  registry::store_heap_dump_state(*rec, registry::kHeapDumpNone);
  {
    MutexLock hold(registry::registry_lock);
    copy_text(rec->heapDumpMessage, message);
  }
  char shown[registry::kHeapDumpMessageCap];
  clean_for_log(shown, sizeof shown, message);
  cons_msg("YOL Agent: %s\n", shown);

  later->due_.push_back({std::string(n.vendor), std::string(n.version), std::string(n.agent_id), std::string(n.os),
                         std::string(c.peer.host), CzpQueue::Clock::now() + kCzpDelay});
}

}  // namespace velmira::link
