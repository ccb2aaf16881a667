// Heap-dump notices.
#include "velmira/link/heap_notice.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "velmira/channel/agent_access.h"
#include "velmira/common/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/common/peer_text.h"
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

bool matches(const registry::JvmInfo* r, const HeapNotice& n, const char* host) {
  return stored_equals(r->vendor, registry::kVendorCap, n.vendor) &&
         stored_equals(r->version, registry::kVersionCap, n.version) &&
         stored_equals(r->agentId, registry::kAgentIdCap, n.agent_id) &&
         stored_equals(r->osName, registry::kOsNameCap, n.os) && std::strcmp(r->hostName, host) == 0;
}

registry::JvmInfo* find_notice_agent(const HeapNotice& n, const char* host) {
  std::lock_guard<std::mutex> hold(registry::registry_lock);
  for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next)
    if (matches(r, n, host)) return r;
  for (registry::JvmInfo* r = registry::java_agents.non_active_list_start; r != nullptr; r = r->next)
    if (matches(r, n, host)) return r;
  return nullptr;
}

}  // namespace

void handle_heap_notice(const Incoming& c, char* text, std::size_t len) {
  cut_terminator(text, len);
  HeapNotice n;
  if (!parse_heap_notice(text, &n)) return;
  registry::JvmInfo* rec = find_notice_agent(n, c.peer.host);
  if (rec == nullptr) return;

  char message[registry::kHeapDumpMessageCap];
  copy_text_n(message, n.text.data(), n.text.size());
  // Neither step waits for the agent lock: an exchange with this agent may
  // run for as long as its time-out, and the listener must go on serving
  // registrations meanwhile.
  registry::store_heap_dump_state(*rec, 0);
  {
    std::lock_guard<std::mutex> hold(registry::registry_lock);
    copy_text(rec->heapDumpMessage, message);
  }
  char shown[registry::kHeapDumpMessageCap];
  clean_for_log(shown, sizeof shown, message);
  cons_msg("YOL Agent: %s\n", shown);

  std::this_thread::sleep_for(kCzpDelay);
  channel::send_czp_request(rec);
}

}  // namespace velmira::link
