// Heap-dump notices.
#include "velmira/link/heap_notice.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "securechannel/transport.h"
#include "velmira/channel/agent_access.h"
#include "velmira/channel/protocol.h"
#include "velmira/common/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/link/connection.h"
#include "velmira/link/registration_parse.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/settings.h"

namespace velmira {

namespace {

// The agent waits this long after its notice before it is asked to finish.
constexpr auto kCzpDelay = std::chrono::seconds(2);

// True when stored equals field as a registration would have stored it.
bool stored_equals(const char* stored, std::size_t cap, std::string_view field) {
  std::size_t n = field.size() < cap - 1 ? field.size() : cap - 1;
  return std::strlen(stored) == n && std::memcmp(stored, field.data(), n) == 0;
}

bool matches(const JvmInfo* r, const HeapNotice& n, const char* host) {
  return stored_equals(r->vendor, kVendorCap, n.vendor) && stored_equals(r->version, kVersionCap, n.version) &&
         stored_equals(r->agentId, kAgentIdCap, n.agent_id) && stored_equals(r->osName, kOsNameCap, n.os) &&
         std::strcmp(r->hostName, host) == 0;
}

JvmInfo* find_notice_agent(const HeapNotice& n, const char* host) {
  std::lock_guard<std::mutex> hold(registry_lock);
  for (JvmInfo* r = java_agents.active_list_start; r != nullptr; r = r->next)
    if (matches(r, n, host)) return r;
  for (JvmInfo* r = java_agents.non_active_list_start; r != nullptr; r = r->next)
    if (matches(r, n, host)) return r;
  return nullptr;
}

}  // namespace

void handle_heap_notice(const Incoming& c, char* text, std::size_t len) {
  cut_terminator(text, len);
  HeapNotice n;
  if (!parse_heap_notice(text, &n)) return;
  JvmInfo* rec = find_notice_agent(n, c.peer.host);
  if (rec == nullptr) return;

  char message[kHeapDumpMessageCap];
  copy_text_n(message, n.text.data(), n.text.size());
  {
    // The agent lock keeps this apart from a running exchange; the
    // registry lock from readers of the record's texts.
    std::lock_guard<std::mutex> agent(rec->agent_lock);
    store_heap_dump_state(*rec, 0);
    std::lock_guard<std::mutex> hold(registry_lock);
    copy_text(rec->heapDumpMessage, message);
  }
  char shown[kHeapDumpMessageCap];
  clean_for_log(shown, sizeof shown, message);
  cons_msg("YOL Agent: %s\n", shown);

  char request[64];
  format_text(request, sizeof request, "%d|%s|%s%s", 4, "NoProcessing", "CZPRequest", kTerminator);
  std::this_thread::sleep_for(kCzpDelay);
  std::lock_guard<std::mutex> agent(rec->agent_lock);
  if (rec->sock == 0) return;
  // Bounded by the request time-out, so that an agent that stops reading
  // does not hold the listener. A write cut short would leave part of a
  // request on the link: the agent is given up as after a failed exchange.
  if (!securechannel::conn_write_all_within(rec->sock, rec->tlsContext, request, std::strlen(request),
                                            yoltimeout.load() > 0 ? yoltimeout.load() * 1000LL : 0)) {
    cons_perror("Err sending req %.*s to %s:%d", static_cast<int>(std::strlen(request) - kTerminatorLen),
                request, rec->hostName, rec->peerPort);
    close_record_connection(rec, 'D');
    active_num_jvm.fetch_sub(1);
    delete_jvm(rec);
  }
}

}  // namespace velmira
