// The "xtier01" exchange with the agent on a database host.
//
// Request:  4 "|xtier01|" port "|" client-address "|" { spid "," } "|"
// Answer:   { spid "," client-port "," } "|"   (after the identification
//           header, whose fields each end in GS)
// The agent reads at most 1,023 characters after the port and its bar, so
// a long process list is sent in several requests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "velmira/xtier/session_list.h"
#include "velmira/xtier/xcache_entry.h"

namespace velmira::xtier {

constexpr std::size_t kXtierAgentParamsMax = 1023;
constexpr std::size_t kXtierAnswerCap = 40960;
constexpr char kXtierRequestName[] = "xtier01";

// The requests that together name every spid of spids, in order; at least
// one (with an empty list when spids is empty). db_port and client_address
// are placed as given; the caller checks them.
std::vector<std::string> build_xtier01_requests(const char* db_port, const char* client_address,
                                                const std::vector<const char*>& spids);

// Parses one answer and inserts a cache entry for every group whose spid
// is among items (sorted by spid): tmpl gives the connection's database
// identity and client host, the group its client port, the item its
// session. Messages: "Error 41..44 getting DB info", "YOL DB Agent
// Returned NULL Data" (cross-tier level above 3), "DB Agent: ..." for the
// agent's own error answers. Returns the number of entries inserted.
int apply_xtier01_answer(const char* answer, const std::vector<SessionItem>& items,
                         XcacheEntry* tmpl);

}  // namespace velmira::xtier
