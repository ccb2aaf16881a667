// The console's side of "xtier01": the session list of pids2ports (the
// input up to its first NUL), the requests built from its spids and the
// agent's answer (the rest of the input), applied to the cache.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_util.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "velmira/xtier/session_list.h"
#include "velmira/xtier/xcache.h"
#include "velmira/xtier/xtier01.h"

using namespace velmira;
using namespace velmira::xtier;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  yolloglevel.store(0);
  yolxtierloglevel.store(0);
  init_cache();
  set_xcache_growth_limit(4096);  // a full cache drops entries; memory stays bounded
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string list, answer;
  fuzz::split_at(fuzz::as_text(data, size), std::string(1, '\0'), &list, &answer);

  std::vector<SessionItem> items;
  if (!read_session_list(list.c_str(), &items)) return 0;
  std::vector<const char*> spids;
  for (const SessionItem& it : items) {
    if (strnlen(it.spid, kItemSpidCap) >= kItemSpidCap || it.spid[0] == '\0') __builtin_trap();
    spids.push_back(it.spid);
  }
  sort_items(&items);
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (orderdbinfo(items[i], items[i - 1])) __builtin_trap();
  }
  for (const SessionItem& it : items) {
    if (find_item(items, it.spid, std::strlen(it.spid)) == nullptr) __builtin_trap();
  }

  // Every spid goes out, none of the requests is longer than the agent reads.
  const char* port = "1521";
  std::vector<std::string> requests = build_xtier01_requests(port, "10.1.2.3", spids);
  std::string all;
  for (const std::string& r : requests) {
    std::size_t head = r.find('|', r.find(port));
    if (head == std::string::npos || r.size() - head - 1 > kXtierParamsMax) __builtin_trap();
    std::size_t list_at = r.find('|', head + 1);
    all += r.substr(list_at + 1, r.size() - list_at - 2);
  }
  std::string expected;
  for (const char* s : spids) expected += std::string(s) + ",";
  if (all != expected) __builtin_trap();

  XcacheEntry tmpl{};
  copy_text(tmpl.url, "jdbc:thin:@dbhost:1521:ORCL");
  copy_text(tmpl.dbhost, "10.9.8.7");
  copy_text(tmpl.sid_name, "ORCL");
  tmpl.clhost = 0x0100007F;
  int inserted = apply_xtier01_answer(answer.c_str(), items, &tmpl);
  if (inserted < 0) __builtin_trap();
  if (const char* broken = check_xcache_invariants()) {
    cons_msg("cache invariant broken: %s\n", broken);
    __builtin_trap();
  }
  return 0;
}
