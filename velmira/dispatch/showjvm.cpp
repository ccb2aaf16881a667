// The "showjvm" listing.
#include "velmira/dispatch/showjvm.h"

#include <array>
#include <cstring>
#include "base/mutex.h"
#include <vector>

#include "velmira/channel/agent_access.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/request_builder.h"
#include "velmira/dispatch/agent_view.h"
#include "velmira/dispatch/envelope.h"
#include "base/peer_text.h"
#include "velmira/dispatch/request_shape.h"
#include "velmira/dispatch/yolreq.h"
#include "velmira/registry/registry.h"

namespace velmira::dispatch {
namespace {

constexpr std::size_t kLineCap = 1024000;  // one agent's line, with its NUL
constexpr int kListingOptions = 2;

void append_capped(std::string& out, std::string_view text, std::size_t cap) {
  if (out.size() >= cap) return;
  out.append(text.substr(0, cap - out.size()));
}

// get_info's results, and a record that holds no agent.
constexpr int kProbed = 0;
constexpr int kProbeFailed = 1;
constexpr int kNoAgent = 2;

// Probes rec; in single mode a failed agent is removed under its lock. A
// record that has never been registered is no agent: it is not probed and
// not removed (kNoAgent). The check runs under the agent lock, which a
// registration holds while it fills the record.
int probe(registry::JvmInfo* rec, int options, char* area, bool remove_on_failure) {
  char request[kRequestTextCap + kTerminatorLen];
  join_request(request, sizeof request, {options, kStatusCommand, kStatusSize});
  channel::AgentAccess access(rec, request);
  if (rec->status == 0) return kNoAgent;
  int rc = channel::get_info(rec, request, area, 1, channel::kJavaRequestCapacity);
  if (rc == 1 && remove_on_failure) channel::delete_jvm(rec);
  return rc;
}

// Adds the line of one probed agent. quiet: the YOL_EOT notice is written
// only at log level 4 and above.
void append_line(std::string& out, const registry::JvmInfo& rec, char* area, char last, bool quiet) {
  if (char* eot = std::strchr(area, kUS); eot != nullptr) {
    *eot = ' ';
    if (!quiet || yolloglevel.load() > 3) {
      char shown[kConsErrBufSize];
      clean_for_log(shown, sizeof shown, area);
      cons_msg("YOL Agent : console:%u YOL_EOT found in return string from agent %s",
               static_cast<unsigned>(__LINE__), shown);
    }
  }
  AgentView v = view_of(rec);
  char head[64 + registry::kPoolNameCap];
  format_text(head, sizeof head, "%d%c%s%c%d%c", v.id, kGS, v.poolName, kGS, v.javaJvmId, kGS);
  std::string line(head);
  append_capped(line, area, kLineCap - 2);
  line.push_back(last);
  line.resize(std::min(line.size(), kLineCap - 1));
  append_capped(out, line, kResultCap - 1);
}

// Removes an agent whose probe failed. delete_jvm leaves it alone when it
// has registered again since (the listener then has given it a live
// connection) or has been removed meanwhile by another request, or was
// already gone when it was probed (it left the active list after the walk
// above took its copy).
void remove_if_still_dead(registry::JvmInfo* rec) {
  channel::AgentAccess access(rec, "showjvm");
  channel::delete_jvm(rec);
}

}  // namespace

int run_showjvm(const RequestArgs& args, RequestResult* result) {
  AnswerLease* lease = result->lease();
  if (lease == nullptr) {
    yolconsperror("YOL Console second memory alloc error:");
    result->set_view("Unable to allocate memory");
    print_error_line(kReqFailed, result->text());
    return kReqFailed;
  }
  char* area = lease->area();
  const int options = args.options_override != 0 ? args.options_override : kListingOptions;
  std::string& out = result->own();
  char header[64];
  envelope_text(header, sizeof header, "showjvm", {null_str, null_str, null_str}, "JVM Activity", kRS);
  out = header;

  if (std::strcmp(args.param1, "^") != 0) {
    const bool all = std::strcmp(args.param1, "All") == 0;
    struct Target {
      registry::JvmInfo* rec;
      bool has_successor;
    };
    std::vector<Target> targets;
    {
      MutexLock hold(registry::registry_lock);
      for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
        if (all || std::strcmp(r->poolName, args.param1) == 0) targets.push_back({r, r->next != nullptr});
      }
    }
    // Failed agents of this listing only: a concurrent listing keeps its own.
    std::array<bool, registry::kAgentsPerKind> mark_jvm{};
    for (const Target& t : targets) {
      area[0] = '\0';
      if (probe(t.rec, options, area, false) == kProbeFailed) mark_jvm[t.rec - registry::jvminfo_base] = true;
      lease->note_used(std::strlen(area));
      append_line(out, *t.rec, area, t.has_successor ? kRS : kUS, t.has_successor);
    }
    for (int slot = 0; slot < registry::kAgentsPerKind; ++slot) {
      if (mark_jvm[slot]) remove_if_still_dead(&registry::jvminfo_base[slot]);
    }
    result->use_own();
    return kReqOk;
  }

  registry::JvmInfo* rec = registry::java_slot(args.registry_id);
  int rc = kNoAgent;
  if (rec != nullptr) {
    area[0] = '\0';
    rc = probe(rec, options, area, true);
    lease->note_used(std::strlen(area));
    if (rc != kNoAgent) append_line(out, *rec, area, kUS, false);
  }
  if (rc == kNoAgent) {
    char line[64 + sizeof channel::JVM_Not_Active];
    format_text(line, sizeof line, "%d%c%c0%c%s%c", args.registry_id, kGS, kGS, kGS, channel::JVM_Not_Active,
                kUS);
    out += line;
  }
  result->use_own();
  if (rc != kProbed) {
    print_error_line(kReqAgentLost, result->text());
    return kReqAgentLost;
  }
  return kReqOk;
}

}  // namespace velmira::dispatch
