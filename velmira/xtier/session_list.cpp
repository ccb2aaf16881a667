// Reading of the session list and the spid order of its items.
#include "velmira/xtier/session_list.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/peer_text.h"

namespace velmira::xtier {
namespace {

// The field at *p up to the next ","; false at the end of the text.
bool next_field(const char** p, std::string_view* field) {
  // A field counts only with its closing comma, so the last field of the list needs one as well.
  const char* comma = std::strchr(*p, ',');
  if (comma == nullptr) return false;
  *field = std::string_view(*p, static_cast<std::size_t>(comma - *p));
  *p = comma + 1;
  return true;
}

bool decimal(std::string_view f, std::uint32_t* out) {
  // The largest value, 4294967295, has ten digits. The limit keeps v far below the 64-bit range,
  // and the check after the loop refuses ten-digit values such as 4294967296.
  if (f.empty() || f.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// A spid goes into the request text, so it must not carry the request's
// separators or anything that ends the agent's word.
bool valid_spid(std::string_view f) {
  // The limit leaves room for the terminating null in SessionItem::spid.
  if (f.empty() || f.size() >= kItemSpidCap) return false;
  for (char c : f) {
    auto u = static_cast<unsigned char>(c);
    if (c == '|' || u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

void log_skipped(std::uint32_t n, std::string_view spid) {
  char shown[64];
  // The view points into the list and has no null of its own, so a short terminated copy is made
  // for clean_for_log.
  std::string text(spid.substr(0, 40));
  clean_for_log(shown, sizeof shown, text.c_str());
  cons_msg("pids2ports: Skipping session %u with invalid data [%s]\n", n, shown);
}

void read_sessions(const char* p, std::uint32_t count, std::vector<SessionItem>* items);

}  // namespace

bool read_session_list(const char* list, std::vector<SessionItem>* items) {
  items->clear();
  if (list == nullptr || list[0] == '\0') {
    cons_msg("pids2ports: Obtained empty list.\n");
    return true;
  }
  const char* p = list;
  std::string_view f;
  std::uint32_t count = 0;
  if (!next_field(&p, &f) || !decimal(f, &count)) {
    cons_msg("pids2ports: Invalid session count in list\n");
    return true;
  }
  // A session takes at least 8 characters, four fields of one character and their commas. A count
  // of 1000000 before 80 characters of text therefore reserves 11 items.
  try {
    // Room for what the text can hold, not for a count it cannot.
    items->reserve(std::min<std::size_t>(count, std::strlen(p) / 8 + 1));
    read_sessions(p, count, items);
  } catch (const std::bad_alloc&) {
    // Sessions read before the failure are dropped too, so the caller never works on part of a
    // list.
    items->clear();
    errno = ENOMEM;
    yolconsperror("YOL Console XVALS");
    return false;
  }
  return true;
}

namespace {
void read_sessions(const char* p, std::uint32_t count, std::vector<SessionItem>* items) {
  // Counts the sessions passed in the text, skipped ones included, so the numbers in messages are
  // positions in the list.
  std::uint32_t n = 0;
  for (; n < count && *p != '\0'; ++n) {
    std::string_view fields[4];
    bool complete = true;
    // After the first missing field the remaining calls are not made, and p stays where the text
    // ran out.
    for (auto& field : fields) complete = complete && next_field(&p, &field);
    if (!complete) {
      cons_msg("pids2ports: Session list ends inside session %u\n", n + 1);
      return;
    }
    SessionItem item;
    if (!decimal(fields[0], &item.instid) || !decimal(fields[1], &item.sid) ||
        !decimal(fields[2], &item.audsid) || !valid_spid(fields[3])) {
      log_skipped(n + 1, fields[3]);
      // All four fields are already consumed, so p stands at the next session. In
      // "2,1,abc,7,901,1,43,8,902," the first session is skipped for "abc" and the second is still
      // read.
      continue;
    }
    copy_text_n(item.spid, fields[3].data(), fields[3].size());
    items->push_back(item);
  }
  if (n == count && *p != '\0')
    cons_msg("pids2ports: Session list holds more than %u sessions; the rest is ignored\n", count);
}
}  // namespace

// The order is that of text, not of numbers: "1000" comes before "99". Sorting and searching must
// share this function, or find_item would miss items.
bool orderdbinfo(const SessionItem& a, const SessionItem& b) {
  return std::strcmp(a.spid, b.spid) < 0;
}

void sort_items(std::vector<SessionItem>* items) {
  std::sort(items->begin(), items->end(), orderdbinfo);
}

// The result points into items and holds only as long as the vector is not changed or sorted
// again.
const SessionItem* find_item(const std::vector<SessionItem>& items, const char* spid,
                             std::size_t len) {
  SessionItem key;
  // A longer text would be cut when copied into the key and could then match a spid it merely
  // begins with.
  if (len >= kItemSpidCap) return nullptr;
  copy_text_n(key.spid, spid, len);
  auto it = std::lower_bound(items.begin(), items.end(), key, orderdbinfo);
  // lower_bound stops at the first spid not below the key, which may be a larger one: "150" among
  // "100" and "200" lands on "200" and gives null.
  if (it == items.end() || std::strcmp(it->spid, key.spid) != 0) return nullptr;
  return &*it;
}

}  // namespace velmira::xtier
