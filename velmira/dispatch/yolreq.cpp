// Yol.yolreq: checks, request table, exchange, envelope and client ports.
#include "velmira/dispatch/yolreq.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "velmira/channel/agent_access.h"
#include "velmira/channel/get_info.h"
#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "velmira/dispatch/agent_view.h"
#include "velmira/dispatch/client_ports.h"
#include "velmira/dispatch/envelope.h"
#include "velmira/dispatch/request_shape.h"
#include "velmira/dispatch/request_table.h"
#include "velmira/dispatch/showjvm.h"
#include "velmira/registry/registry.h"
#include "velmira/settings/statcode.h"

namespace velmira::dispatch {
namespace {

// Takes one request from its arguments to a result text and a return code. The checks for argument
// length, console status, name, agent and table row come first; then the answer buffer is leased,
// the exchange runs under the agent's lock, and the answer is wrapped where it lies. Errors found
// on the way go through fail, which stores the text and prints the error line. yolreq surrounds
// all this and turns an allocation failure into a code.
constexpr char kNoMemory[] = "Unable to allocate memory";

// The text is stored first and printed from the result, so the error line shows what the caller
// receives, including any cut made by set.
int fail(RequestResult* result, int code, std::string_view text) {
  result->set(text);
  print_error_line(code, result->text());
  return code;
}

// A status text worth showing: 1 to 255 bytes, each within 0x1F..0x7F.
bool printable_statcode(const char* s) {
  std::size_t n = std::strlen(s);
  if (n < 1 || n > 255) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x1F || c > 0x7F) return false;
  }
  return true;
}

// The agent check: the slot's record must carry the requested id, host and
// identifier and be neither dead nor unused. Logs why not at level 4+.
bool agent_matches(const RequestArgs& args, registry::JvmInfo* rec, AgentView* view) {
  if (rec == nullptr) return false;
  *view = view_of(*rec);
  const char* fmt = nullptr;
  if (view->id != args.registry_id) {
    fmt = "id[0] mismatch [%d,%s,%s] != [%d,%s,%s]\n";
  } else if (std::strcmp(view->hostName, args.host) != 0) {
    fmt = "host[1] mismatch [%d,%s,%s] != [%d,%s,%s]\n";
  } else if (std::strcmp(view->agentId, args.agent_id) != 0) {
    fmt = "port[2] mismatch [%d,%s,%s] != [%d,%s,%s]\n";
  } else if (view->status == registry::kRecordDead || view->status == registry::kRecordUnused) {
    cons_log(3, "[%d,%s,%s] status = '%c'\n", view->id, view->hostName, shown(view->agentId).c_str(),
             view->status != 0 ? view->status : ' ');
    return false;
  } else {
    return true;
  }
  if (yolloglevel.load() > 3) {
    // The format is one of the fixed texts above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    cons_msg(fmt, view->id, view->hostName, shown(view->agentId).c_str(), args.registry_id, args.host,
             args.agent_id);
#pragma GCC diagnostic pop
  }
  return false;
}

}  // namespace

void print_error_line(int code, std::string_view text) {
  // The line is at most a message long; only its start is cleaned.
  char shown[kConsErrBufSize];
  // A string_view need not end in a NUL, so the start is copied into a string before c_str() is
  // handed on; the cut also avoids copying a long result.
  std::string head(text.substr(0, sizeof shown - 1));
  clean_for_log(shown, sizeof shown, head.c_str());
  cons_msg("YOL Cons Err Processing Request: %u %s\n", static_cast<unsigned>(code), shown);
}

void RequestResult::set(std::string_view text) {
  own_.assign(text.substr(0, kResultCap - 1));
  // The view is taken after the assignment, which may have moved the string's storage.
  view_ = own_;
}

AnswerLease* RequestResult::lease() {
  // A lease whose mapping failed stays in place, so later calls on this result return null again
  // without another attempt.
  if (!lease_) lease_.emplace();
  return lease_->ok() ? &*lease_ : nullptr;
}

namespace {

// The agent a request is for, once it has been found.
struct Target {
  registry::JvmInfo* rec = nullptr;
  const RequestRow* row = nullptr;
  AgentView view;
};

// How the exchange ended.
struct Outcome {
  int rc = 0;            // get_info's result; 1: the agent is gone
  bool refused = false;  // a heap dump was asked for while one runs
};

// The checks before any agent is looked at: the argument length, the
// listener's status and the name. The result code when the request stops
// here.
std::optional<int> gate(const RequestArgs& args, RequestResult* result) {
  if (args.total_bytes > kMaxArgBytes) {
    cons_msg("Invalid Request %s %s:%s args exceed 500 bytes\n", args.name ? args.name : "",
             args.host, args.agent_id);
    return fail(result, kReqFailed, "Invalid Request : total arg length > 500");
  }

  char status[settings::kStatcodeCap];
  settings::get_statcode(status, sizeof status);
  if (std::strcmp(status, "Ready") != 0) {
    char text[settings::kStatcodeCap + 32];
    if (printable_statcode(status)) {
      format_text(text, sizeof text, "Console unavailable : %s\n", status);
    } else {
      copy_text(text, "Console unavailable : Corrupt statcode\n");
    }
    // Reported to this caller only; the next call proceeds.
    settings::set_statcode("Ready");
    return fail(result, kReqFailed, text);
  }

  if (args.name == nullptr) return fail(result, kReqNoName, "Request name cannot be null");
  return std::nullopt;
}

// Finds the agent the request names and the row of its request name. The
// result code when either is missing.
std::optional<int> match(const RequestArgs& args, RequestResult* result, Target* target) {
  target->rec = registry::java_slot(args.registry_id);
  if (!agent_matches(args, target->rec, &target->view)) {
    char text[64];
    format_text(text, sizeof text, "JVM - %d is Not Active", args.registry_id);
    cons_log(0, "YOL CONSOLE: JVM - %d is Not Active\n", args.registry_id);
    return fail(result, kReqNotActive, text);
  }

  target->row = find_request(args.name);
  if (target->row == nullptr) {
    std::string text = "Invalid request name - ";
    text += args.name;
    cons_log(0, "YOL CONSOLE: Invalid request name - %s", args.name);
    return fail(result, kReqUnknownName, text);
  }
  return std::nullopt;
}

// Builds the request text and runs it against the agent under its lock,
// the answer going to area. A heap dump asked for while one runs is refused
// without an exchange (target->view then shows the record as it is).
Outcome exchange(const RequestArgs& args, Target* target, char* area) {
  const RequestRow& row = *target->row;
  registry::JvmInfo* rec = target->rec;
  const int options = args.options_override != 0 ? args.options_override : row.options;
  char request[kRequestTextCap + kTerminatorLen];
  build_request_text(request, sizeof request, options, row.command, row.size, args.param1, args.param2);

  Outcome out;
  channel::AgentAccess access(rec, request);
  // The gate runs under the agent's lock, which guards the state, so that
  // of two dumps asked for at once the second sees what the first one's
  // answer left.
  if (row.kind == RequestKind::kHeapDump) {
    if (registry::load_heap_dump_state(*rec) == registry::kHeapDumpRunning) {
      out.refused = true;
      target->view = view_of(*rec);
    } else {
      registry::store_heap_dump_state(*rec, registry::kHeapDumpRequested);
    }
  } else if (row.kind == RequestKind::kHeapSummary && registry::load_heap_dump_state(*rec) == registry::kHeapDumpRunning) {
    registry::store_heap_dump_state(*rec, registry::kHeapDumpNone);
  }
  out.rc =
      out.refused ? 0 : channel::get_info(rec, request, area, row.long_wait, channel::kJavaRequestCapacity);
  if (out.rc == 1) channel::delete_jvm(rec);
  return out;
}

// Turns the exchange's outcome into the caller's result: the refusal, the
// loss of the agent, or the answer (bare or in its envelope) whose client
// ports are noted.
int shape_answer(const RequestArgs& args, const Target& target, const Outcome& outcome, AnswerLease* lease,
                 RequestResult* result) {
  const AgentView& view = target.view;
  if (outcome.refused) {
    char text[128 + registry::kHostNameCap + registry::kAgentIdCap + registry::kOsNameCap +
              registry::kVendorCap + registry::kVersionCap];
    envelope_text(text, sizeof text, view.id, {view.hostName, view.osName, view.vendor, view.version, view.agentId},
                  "Another Heap Dump already in Progress", kUS);
    cons_log(1, "YOL Console: Heap Dump in Progress for JVM %d\n", view.id);
    result->set(text);
    return kReqOk;
  }

  if (outcome.rc == 1) {
    char text[64];
    format_text(text, sizeof text, "JVM %d is not active", args.registry_id);
    cons_log(0, "YOL CONSOLE: JVM %d is not active\n", args.registry_id);
    return fail(result, kReqAgentLost, text);
  }

  char* area = lease->area();
  const std::size_t len = std::strlen(area);
  lease->note_used(len);
  char* answer = close_header(area);
  if (target.row->kind == RequestKind::kBareAnswer) {
    result->set_view(answer != nullptr ? std::string_view(answer) : std::string_view());
  } else {
    char prefix[kEnvelopePrefixMax + 1];
    std::size_t n = envelope_prefix(prefix, args.registry_id);
    std::memcpy(area - n, prefix, n);
    result->set_view(std::string_view(area - n, n + len));
  }
  harvest_client_ports(area, view.hostName, view.agentId, view.id);
  return kReqOk;
}

int run_request(const RequestArgs& args, RequestResult* result) {
  if (std::optional<int> stopped = gate(args, result)) return *stopped;
  if (std::strcmp(args.name, "showjvm") == 0) return run_showjvm(args, result);

  Target target;
  if (std::optional<int> missing = match(args, result, &target)) return *missing;

  AnswerLease* lease = result->lease();
  if (lease == nullptr) {
    yolconsperror("YOL Console second memory alloc error:");
    return fail(result, kReqFailed, kNoMemory);
  }
  char* area = lease->area();
  area[0] = '\0';

  const Outcome outcome = exchange(args, &target, area);
  return shape_answer(args, target, outcome, lease, result);
}

}  // namespace

int yolreq(const RequestArgs& args, RequestResult* result) {
  try {
    return run_request(args, result);
  } catch (const std::bad_alloc&) {
    // A thrown bad_alloc need not set errno, so the out-of-memory value is put there by hand
    // before the message is written.
    errno = ENOMEM;
    yolconsperror("YOL Console second memory alloc error:");
    // The constant outlives the result, so a view is enough; copying it with set could run out of
    // memory again.
    result->set_view(kNoMemory);
    print_error_line(kReqFailed, kNoMemory);
    return kReqFailed;
  }
}

}  // namespace velmira::dispatch
