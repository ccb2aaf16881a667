// Derivation of service and SID names from a connect string.
#include "velmira/xtier/connect_string.h"

#include <cstring>
#include <string>

#include "base/bounded_text.h"
#include "velmira/xtier/xcache_entry.h"

namespace velmira::xtier {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The value after the first "=" that follows word in lowered, if any.
bool value_after(const std::string& lowered, const char* word, char* dst, std::size_t cap) {
  // The text searched is already in lower case, so word must be too.
  std::size_t at = lowered.find(word);
  if (at == std::string::npos) return false;
  std::size_t eq = lowered.find('=', at + std::strlen(word));
  if (eq == std::string::npos) return false;
  std::size_t start = eq + 1;
  while (start < lowered.size() && is_blank(lowered[start])) ++start;
  // "(SERVICE_NAME = Sales )" arrives in lower case; the value starts at the "s", ends before the
  // ")" and loses its trailing blank, which leaves "sales".
  std::size_t end = lowered.find(')', start);
  if (end == std::string::npos) end = lowered.size();
  while (end > start && is_blank(lowered[end - 1])) --end;
  copy_text_n(dst, cap, lowered.data() + start, end - start);
  return true;
}

}  // namespace

void derive_db_names(const char* connect, char* service_name, std::size_t service_cap,
                     char* sid_name, std::size_t sid_cap) {
  // Both fields are emptied first, so whichever is not taken below, or both for a null connect,
  // reads as empty.
  copy_text(service_name, service_cap, "");
  copy_text(sid_name, sid_cap, "");
  if (connect == nullptr) return;
  // Lowering works on a copy because the fallback at the end needs connect in its own case.
  std::string lowered(connect);
  my_tolower(lowered.data());
  if (value_after(lowered, "service_name", service_name, service_cap)) return;
  if (value_after(lowered, "sid", sid_name, sid_cap)) return;
  // "dbhost:1521:ORCL" gives "ORCL".
  const char* colon = std::strrchr(connect, ':');
  if (colon != nullptr) copy_text(sid_name, sid_cap, colon + 1);
}

}  // namespace velmira::xtier
