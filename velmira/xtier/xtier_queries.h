// The cross-tier queries behind the natives of class xtier: they map a
// Java-side database connection (connect string, client host, client
// port) to its database session (instance id, SID) and back, through the
// DB session cache that pids2ports fills from the agent on the database
// host.
//
// Any Java thread may call these, several at once. Failures show as empty
// or "ERROR" texts, no value, or entries not added, with messages on the
// console channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmira::xtier {

// Asks the agent on db_host which client port of client_host each server
// process of session_list ("count," then "instid,sid,audsid,spid," per
// session) serves on db_port, and records each answer in the cache.
// agent_index -1 chooses the agent by address and agent_user; otherwise it
// is a global agent index. Sessions already cached with the same audsid and
// spid are not asked for again.
void pids2ports(const char* connect, const char* db_host, const char* db_port,
                const char* client_host, const char* session_list, const char* agent_user,
                int agent_index);

// "instid,sid" of the session serving the connection; "" when the cache is
// empty, the host does not resolve or the connection is not cached;
// "ERROR" when the host has no address.
std::string findSID4portincache(const char* connect, const char* client_host,
                                const char* client_port);

// "host,agent-id,index,client-port" of the Java agent that reported the
// client port of the cached session (instid, sid, audsid) of the database
// named by name_spec ("service,sid-name," then dotted database hosts, each
// followed by ","). No value when name_spec is malformed, the session is
// not cached under any of the hosts, its audsid differs or no agent
// reported its port.
std::optional<std::string> getThreadInfo(std::uint32_t instid, std::uint32_t sid,
                                         std::uint32_t audsid, const char* name_spec);

// The official name of host (a name or a dotted address) by forward and
// reverse lookup; host itself when either fails.
std::string name4ip(const char* host);

}  // namespace velmira::xtier
