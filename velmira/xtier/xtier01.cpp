// Building "xtier01" requests and reading their answers into the cache.
#include "velmira/xtier/xtier01.h"

#include <cstring>
#include <initializer_list>

#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"
#include "velmira/xtier/xcache.h"

namespace velmira::xtier {
namespace {

std::string request_head(const char* db_port, const char* client_address) {
  std::string r = std::to_string(kXtierOptions);
  // The client address comes last because the agent's count starts with it and runs on through the
  // list that the caller appends.
  for (const char* field : {kXtierRequestName, db_port, client_address}) {
    r += kBar;
    r += field;
  }
  r += kBar;
  return r;
}

}  // namespace

std::vector<std::string> build_xtier01_requests(const char* db_port, const char* client_address,
                                                const std::vector<const char*>& spids) {
  std::vector<std::string> requests;
  const std::string head = request_head(db_port, client_address);
  // What the agent counts: client address, bar, list, bar.
  const std::size_t fixed = std::strlen(client_address) + 2;
  std::string list;
  for (const char* spid : spids) {
    // The separator after each spid counts too: "4211" adds 5.
    std::size_t add = std::strlen(spid) + 1;
    // The list is closed before the spid that would push it over the limit. A spid too long by
    // itself still goes out, alone in its request; without the test for an empty list, a request
    // naming no spid would precede it.
    if (!list.empty() && fixed + list.size() + add > kXtierParamsMax) {
      requests.push_back(head + list + kBar);
      list.clear();
    }
    list += spid;
    list += kXtierListSeparator;
  }
  if (!list.empty() || requests.empty()) requests.push_back(head + list + kBar);
  return requests;
}

int apply_xtier01_answer(const char* answer, const std::vector<SessionItem>& items,
                         XcacheEntry* tmpl) {
  // Only what follows the last kGS is data, up to the next bar or the end of the answer.
  const char* gs = std::strrchr(answer, kGS);
  if (gs == nullptr) {
    cons_msg("Error 41 getting DB info\n");
    return 0;
  }
  const char* data = gs + 1;
  const char* bar = std::strchr(data, kBar);
  const char* end = bar != nullptr ? bar : data + std::strlen(data);
  if (end == data) cons_xtier_log(3, "YOL DB Agent Returned NULL Data\n");

  int inserted = 0;
  // A group is "spid,port," with both separators required. For "4211,50122," p ends up equal to
  // end and the loop stops; without the last comma the group is reported as error 43. Entries
  // inserted before an error stay in the cache and in the count.
  for (const char* p = data; p < end;) {
    // memchr stops at end, so that a separator behind the closing bar is not taken for part of a
    // group.
    const char* c1 =
        static_cast<const char*>(std::memchr(p, kXtierListSeparator, static_cast<std::size_t>(end - p)));
    const char* spid_end = c1 != nullptr ? c1 : end;
    // The agent's own error answers come where a group would; they are
    // told apart before the group's shape is checked, since their text
    // may hold one comma or none.
    if (static_cast<std::size_t>(spid_end - p) >= sizeof kXtierAgentError - 1 &&
        std::strncmp(p, kXtierAgentError, sizeof kXtierAgentError - 1) == 0) {
      char shown[512];
      std::string text(p, spid_end);
      clean_for_log(shown, sizeof shown, text.c_str());
      cons_msg("DB Agent: %s\n", shown);
      return inserted;
    }
    if (c1 == nullptr) {
      cons_msg("Error 42 getting DB info\n");
      return inserted;
    }
    const char* port = c1 + 1;
    const char* c2 = static_cast<const char*>(
        std::memchr(port, kXtierListSeparator, static_cast<std::size_t>(end - port)));
    if (c2 == nullptr) {
      cons_msg("Error 43 getting DB info\n");
      return inserted;
    }
    std::uint32_t clport = 0;
    for (const char* d = port; d < c2 && *d >= '0' && *d <= '9'; ++d)
      clport = clport * 10 + static_cast<std::uint32_t>(*d - '0');
    // The spid in the answer is not terminated, so its length is passed along.
    const SessionItem* item = find_item(items, p, static_cast<std::size_t>(c1 - p));
    // An unknown spid costs only its own group; the loop goes on with the next one.
    if (item == nullptr) {
      cons_msg("Error 44 getting DB info\n");
    } else {
      // Only the fields that differ between sessions are set; the database identity and client
      // host stay as the caller filled them. After the call tmpl still holds the last session
      // inserted.
      tmpl->clport = clport;
      tmpl->instid = item->instid;
      tmpl->sid = item->sid;
      tmpl->audsid = item->audsid;
      copy_text(tmpl->spid, item->spid);
      insert_cache(*tmpl);
      ++inserted;
    }
    p = c2 + 1;
  }
  return inserted;
}

}  // namespace velmira::xtier
