// The session list of pids2ports:
//   count "," { instid "," sid "," audsid "," spid "," }
// and the items read from it, one per session, sorted by spid for the
// search of the agent's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmira::xtier {

// A spid is the process id text of a server process; longer ones are
// skipped.
constexpr std::size_t kItemSpidCap = 20;

struct SessionItem {
  std::uint32_t sid = 0;
  std::uint32_t audsid = 0;
  std::uint32_t instid = 0;
  char spid[kItemSpidCap] = "";
};

// Reads at most count sessions from list into items, in list order. A
// session whose numbers are not decimal, or whose spid is empty, longer
// than 19 characters or holds a bar, blank or control byte, is skipped
// with a message; sessions beyond the count are left with a message. An
// empty list prints "pids2ports: Obtained empty list." and reads nothing.
// Returns false when the items cannot be allocated (after reporting
// "YOL Console XVALS" with the system error).
bool read_session_list(const char* list, std::vector<SessionItem>* items);

// orderdbinfo: byte-wise order of the spid texts.
bool orderdbinfo(const SessionItem& a, const SessionItem& b);

// Sorts items with orderdbinfo.
void sort_items(std::vector<SessionItem>* items);

// The item whose spid is spid (len bytes) in items sorted by spid; null
// when none.
const SessionItem* find_item(const std::vector<SessionItem>& items, const char* spid,
                             std::size_t len);

}  // namespace velmira::xtier
