// pids2ports: one round of questions to the agent on a database host, its
// answers recorded in the cache.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "velmira/channel/agent_access.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "velmira/registry/registry.h"
#include "velmira/xtier/agent_choice.h"
#include "velmira/xtier/connect_string.h"
#include "velmira/xtier/host_lookup.h"
#include "velmira/xtier/session_list.h"
#include "velmira/xtier/xcache.h"
#include "velmira/xtier/xtier01.h"
#include "velmira/xtier/xtier_queries.h"

namespace velmira::xtier {
namespace {

// Bounds only what messages show; requests and cache entries use the full values.
constexpr std::size_t kShownCap = 256;
// Every failed exchange removes its agent, so a round ends after at most
// one attempt per registry slot.
constexpr int kMaxAttempts = 2 * registry::kAgentsPerKind + 1;

// Used as a temporary inside a logging call: buf lives until that full statement ends, so the
// pointer must not be kept beyond it.
struct Shown {
  explicit Shown(const char* text) { clean_for_log(buf, sizeof buf, text != nullptr ? text : ""); }
  char buf[kShownCap];
};

// A port is what dorvat reads as an unsigned decimal number; anything else
// would change the request's fields.
bool valid_port(const char* port) {
  // Five digits are enough for any port up to 65535. An empty text, which is also what a null
  // db_port becomes, is refused.
  std::size_t n = std::strlen(port);
  if (n == 0 || n > 5) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (port[i] < '0' || port[i] > '9') return false;
  return true;
}

// Sends one request, choosing again after every failure. Returns the last
// status: 0 with the answer in answer, 1 when no agent answered.
int exchange(const std::string& request, const char* db_address, const char* agent_user,
             ChosenAgent* agent, bool* have_agent, std::vector<char>* answer) {
  // Starting at 1 makes a call without an agent report failure without sending anything.
  int status = 1;
  std::vector<char> buf(request.size() + 8);
  for (int attempt = 0; *have_agent && status != 0 && attempt < kMaxAttempts; ++attempt) {
    // The request is copied afresh for each attempt, because the exchange gets a writable buffer
    // and a retry must start from the original text. The extra 1 takes the terminating null along.
    std::memcpy(buf.data(), request.c_str(), request.size() + 1);
    cons_xtier_log(5, "XTIER DIAG pids2ports: Sending Request: %s, to DB Agent : %s(%s):%d\n",
                   request.c_str(), Shown(agent->hostName).buf, agent->ipAddress, agent->peerPort);
    (*answer)[0] = '\0';
    status = channel::exchange_with_agent(agent->rec, buf.data(), answer->data(), 0, answer->size());
    if (status == 1) cons_log(2, "Yol Console: DB Agent %d is not active.\n", agent->index);
    cons_log(5, "XTIER DIAG pids2ports: DB Agent's status %d, Response [%s]\n", status,
             Shown(answer->data()).buf);
    // The replacement is written to the caller's agent and have_agent, so later requests go
    // straight to the agent that answered. It is chosen by address and user even if the first
    // agent was given by index.
    if (status != 0) *have_agent = choose_xtier_agent(db_address, agent_user, agent);
  }
  return status;
}

}  // namespace

// Runs in a fixed order: check the arguments, pick an agent, drop the sessions the cache can
// confirm, then ask the agent about the rest and record each answer. A failure before the first
// request leaves with a message or silently, and nothing is returned to the caller.
void pids2ports(const char* connect, const char* db_host, const char* db_port,
                const char* client_host, const char* session_list, const char* agent_user,
                int agent_index) {
  // Later steps take the length of db_port and compare agent_user with strcmp, which need real
  // strings.
  if (connect == nullptr) connect = "";
  if (db_port == nullptr) db_port = "";
  if (agent_user == nullptr) agent_user = "";

  Ipv4Address db;
  if (resolve_ipv4(db_host, &db) != Lookup::kOk) {
    cons_msg("Invalid DB Host %s\n", Shown(db_host).buf);
    return;
  }
  Ipv4Address cl;
  if (resolve_ipv4(client_host, &cl) != Lookup::kOk) {
    cons_msg("Invalid Cl Host %s\n", Shown(client_host).buf);
    return;
  }
  cons_log(5, "XTIER DIAG pids2ports: Resolved claddr %s\n", cl.dotted);
  if (!valid_port(db_port)) {
    cons_msg("pids2ports: Invalid DB Port %s\n", Shown(db_port).buf);
    return;
  }

  // One entry serves as the template for the whole round: the fields set here are common to all
  // sessions, while the loop below fills in the session's own fields to query the cache.
  auto tmpl = std::make_unique<XcacheEntry>();
  copy_text(tmpl->url, connect);
  copy_text(tmpl->dbhost, db.dotted);
  tmpl->clhost = cl.addr;
  derive_db_names(connect, tmpl->service_name, sizeof tmpl->service_name, tmpl->sid_name,
                  sizeof tmpl->sid_name);

  ChosenAgent agent;
  bool have_agent;
  // -1 asks for a choice by address and user; any other number names a registry slot directly.
  if (agent_index == -1) {
    have_agent = choose_xtier_agent(db.dotted, agent_user, &agent);
  } else {
    have_agent = agent_at_index(agent_index, &agent);
    if (!have_agent) cons_msg("pids2ports: Invalid agent index %d\n", agent_index);
  }
  if (!have_agent) return;

  std::vector<SessionItem> all;
  // False means only that memory ran out. A malformed list returns true with the sessions that
  // could be read, possibly none.
  if (!read_session_list(session_list, &all)) return;
  std::vector<SessionItem> items;
  items.reserve(all.size());
  for (const SessionItem& s : all) {
    tmpl->instid = s.instid;
    tmpl->sid = s.sid;
    tmpl->audsid = s.audsid;
    copy_text(tmpl->spid, s.spid);
    if (confirm_session(*tmpl)) continue;  // already known, and still there
    items.push_back(s);
  }
  // These pointers lead into the items themselves. The requests must be built before sort_items,
  // which moves the contents around and would leave each pointer at some other session's spid.
  std::vector<const char*> spids;
  spids.reserve(items.size());
  for (const SessionItem& s : items) spids.push_back(s.spid);
  std::vector<std::string> requests = build_xtier01_requests(db_port, cl.dotted, spids);
  // find_item searches by halving and needs this order.
  sort_items(&items);

  std::vector<char> answer(kXtierAnswerCap);
  for (const std::string& request : requests) {
    // Ends the round once no agent answers; what earlier requests brought in stays recorded.
    if (exchange(request, db.dotted, agent_user, &agent, &have_agent, &answer) != 0) return;
    apply_xtier01_answer(answer.data(), items, tmpl.get());
  }
}

}  // namespace velmira::xtier
