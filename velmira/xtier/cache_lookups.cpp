// findSID4portincache and getThreadInfo: the two directions of a cache
// lookup.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "velmira/dispatch/client_ports.h"
#include "velmira/xtier/host_lookup.h"
#include "velmira/xtier/xcache.h"
#include "velmira/xtier/xtier_queries.h"

namespace velmira::xtier {
namespace {

// Null and text without leading digits give 0, and reading stops at the first character that is
// not a digit, so "1521x" gives 1521.
std::uint32_t decimal_value(const char* text) {
  if (text == nullptr) return 0;
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

}  // namespace

// Gives "instid,sid" for the session cached under this connection. "ERROR" is kept for a client
// host that is known but has no IPv4 address; every other failure gives an empty string.
std::string findSID4portincache(const char* connect, const char* client_host,
                                const char* client_port) {
  // An empty cache cannot match, so the call ends before the host lookup, which may have to wait
  // for a name server.
  if (xcache_count() == 0) return "";
  char host_shown[256];
  char port_shown[64];
  // The cleaned copies are for messages only; the lookup and the key below use the texts as they
  // were passed.
  clean_for_log(host_shown, sizeof host_shown, client_host != nullptr ? client_host : "");
  clean_for_log(port_shown, sizeof port_shown, client_port != nullptr ? client_port : "");
  cons_log(5, "XTIER DIAG findSID4portincache: Received clhost %s, clport %s\n", host_shown,
           port_shown);
  Ipv4Address cl;
  Lookup r = resolve_ipv4(client_host, &cl);
  if (r != Lookup::kOk) {
    cons_msg("Invalid Cl Host %s\n", host_shown);
    return r == Lookup::kNoAddress ? "ERROR" : "";
  }
  cons_log(5, "XTIER DIAG findSID4portincache: Resolved cladddr %s\n", cl.dotted);

  auto key = std::make_unique<XcacheEntry>();
  copy_text(key->url, connect);
  // Network byte order, as resolve_ipv4 delivers it and as pids2ports stores it in the entries it
  // records.
  key->clhost = cl.addr;
  key->clport = decimal_value(client_port);
  XcacheEntry* found = key.get();  // the result overwrites the key
  if (!find_by_connection(*key, found)) {
    cons_xtier_log(3, "findSID4portincache : DB Session not in console cache\n");
    return "";
  }
  char text[32];
  // Instance 1 and session 42 give "1,42".
  format_text(text, sizeof text, "%u,%u", found->instid, found->sid);
  return text;
}

// name_spec is a service name, a SID name and then the database hosts, each ended by a comma, as
// in "sales,sales1,hosta,hostb,". The session is looked up in the cache, and the client port found
// there leads to the owner in the dispatch table. Any failed step gives nullopt.
std::optional<std::string> getThreadInfo(std::uint32_t instid, std::uint32_t sid,
                                         std::uint32_t audsid, const char* name_spec) {
  if (name_spec == nullptr) return std::nullopt;
  const char* c1 = std::strchr(name_spec, ',');
  const char* c2 = c1 != nullptr ? std::strchr(c1 + 1, ',') : nullptr;
  if (c2 == nullptr) return std::nullopt;

  auto key = std::make_unique<XcacheEntry>();
  // c1 and c2 are the first two commas, so either name may be empty and is then searched for as
  // empty.
  copy_text_n(key->service_name, name_spec, static_cast<std::size_t>(c1 - name_spec));
  copy_text_n(key->sid_name, c1 + 1, static_cast<std::size_t>(c2 - c1 - 1));
  key->instid = instid;
  key->sid = sid;
  const char* hosts = c2 + 1;

  auto found = std::make_unique<XcacheEntry>();
  bool hit = false;
  // Hosts are tried in the order given and the first hit ends the search. A host counts only with
  // its closing comma: in "hosta,hostb" only hosta is tried.
  for (const char* h = hosts; !hit;) {
    const char* comma = std::strchr(h, ',');
    if (comma == nullptr) break;
    copy_text_n(key->dbhost, h, static_cast<std::size_t>(comma - h));
    hit = find_by_session(*key, found.get());
    h = comma + 1;
  }
  if (!hit) {
    // key->dbhost holds just the last host tried, so the message shows the whole host list
    // instead.
    char service[kServiceNameCap], sid_name[kSidNameCap], rest[512];
    clean_for_log(service, sizeof service, key->service_name);
    clean_for_log(sid_name, sizeof sid_name, key->sid_name);
    clean_for_log(rest, sizeof rest, hosts);
    cons_msg("xtier cache search for [%s %s %s] [%u] [%u] failed\n", service, sid_name, rest,
             instid, sid);
    return std::nullopt;
  }
  // The search key held no audsid, so this comparison is what keeps an entry cached for a
  // different session from being reported as this one.
  if (found->audsid != audsid) {
    cons_msg("xtier audsid Match Failure [%u] != [%u]\n", found->audsid, audsid);
    return std::nullopt;
  }
  dispatch::ClientPortEntry owner;
  if (!dispatch::find_client_port(static_cast<int>(found->clport), &owner)) {
    // The table holds no entry past its last one, hence the 0.
    cons_msg("xtier ID Match Failure [%u] != [%u]\n", 0u, found->clport);
    return std::nullopt;
  }
  // The answer is hostName, agentId, id and clport of the owner, in that order, separated by
  // commas.
  std::string out = owner.hostName;
  out += ',';
  out += owner.agentId;
  out += ',';
  out += std::to_string(owner.id);
  out += ',';
  out += std::to_string(owner.clport);
  return out;
}

}  // namespace velmira::xtier
