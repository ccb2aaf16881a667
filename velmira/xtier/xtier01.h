// The console's side of the "xtier01" exchange with the agent on a
// database host (its format: base/xtier01_format.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/xtier01_format.h"

#include "velmira/xtier/session_list.h"
#include "velmira/xtier/xcache_entry.h"

namespace velmira::xtier {

using velmira::kXtierParamsMax;
constexpr std::size_t kXtierAnswerCap = 40960;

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
