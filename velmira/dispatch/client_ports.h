// yol_client_port: database client ports that Java agents report in their
// answers, with the agent that reported each. The dispatch fills it from
// every answer; the cross-tier lookups read it.
//
// An answer carries database-connection records, each starting with FS:
//   FS field GS field GS client-port GS ...
// When an ESC follows the first FS, the records are not scanned.
//
// Locking: client_port_lock guards the table and jcp_index; the functions
// below take it. Any thread may call them.
#pragma once

#include <cstddef>

namespace velmira::dispatch {

constexpr int kClientPortEntries = 256;
constexpr std::size_t kClientPortTextCap = 256;

struct ClientPortEntry {
  char hostName[kClientPortTextCap];
  char agentId[kClientPortTextCap];
  int id;       // registry id of the agent
  int clport;   // database client port
};

// Scans answer for connection records and records each client port for
// the agent (hostName, agentId, id). An entry is keyed by port and host:
// a known key takes the agent's identity again, a new one is added while
// fewer than 256 entries exist; in a full table it takes the place of the
// entry reported longest ago, so that a pool that reconnects keeps being
// correlated. Each record counts as a report of its port.
void harvest_client_ports(const char* answer, const char* hostName, const char* agentId, int id);

// Copies the first entry whose port is clport into *out; false when none.
bool find_client_port(int clport, ClientPortEntry* out);

// Entries in use (jcp_index); it never decreases and stops at 256.
int client_port_count();

// Empties the table; for tests only.
void clear_client_ports();

}  // namespace velmira::dispatch
