// Which agent answers a cross-tier request for a database host: the DB
// agent registered from that host under the given user, else a Java agent
// matching the same way (Java agents answer "xtier01" as well).
#pragma once

#include <cstdint>

#include "velmira/registry/jvm_info.h"

namespace velmira::xtier {

// The chosen record and what the messages show of it, copied under
// registry_lock.
struct ChosenAgent {
  registry::JvmInfo* rec = nullptr;
  int index = 0;  // global agent index
  char hostName[registry::kHostNameCap] = "";
  char ipAddress[registry::kIpAddressCap] = "";
  std::uint16_t peerPort = 0;
};

// Walks the active DB agents, then the active Java agents, in list order,
// for the first whose ipAddress is db_address and whose userName is
// agent_user. Messages per agent passed over (cross-tier level above 5) and
// when none is found (above 3). False when none matches.
bool choose_xtier_agent(const char* db_address, const char* agent_user, ChosenAgent* out);

// The record of global agent index (0..255 Java, 256..511 DB); false
// outside that range.
bool agent_at_index(int index, ChosenAgent* out);

}  // namespace velmira::xtier
