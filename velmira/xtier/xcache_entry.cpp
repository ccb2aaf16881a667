// Comparators and the database-identity rule of cache entries.
#include "velmira/xtier/xcache_entry.h"

#include <cstring>

namespace velmira::xtier {
namespace {

// Defines two separate notions of equality for cache entries. The orders compare the numeric
// leading keys and then every identity text, empty or not, which keeps them consistent for
// sorting. The matching rule skips names that one side lacks, so it is not transitive and cannot
// serve as a sort order. Both work on EntryRef, whose texts are borrowed from the entry it was
// made from.
int lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Byte-wise comparison after lower-casing both texts, without changing
// them: entries are compared by many searching threads at once.
int compare_lower(const char* a, const char* b) {
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  // Testing only a's end is enough: if b ends first, its 0 differs from a's byte and stops the
  // loop. For "orcl" and "ORCL1" the result is 0 - '1', so the shorter text comes first.
  while (*p != 0 && lower(*p) == lower(*q)) {
    ++p;
    ++q;
  }
  return lower(*p) - lower(*q);
}

// Equal pointers, as when two references share one stored identity, settle the result without
// reading the text.
int compare_text(const char* a, const char* b) { return a == b ? 0 : std::strcmp(a, b); }

// Subtracting would wrap: 0 against 4294967295 must give -1.
int compare_u32(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compare_identity(const EntryRef& a, const EntryRef& b) {
  int r = compare_text(a.url, b.url);
  if (r == 0) r = compare_text(a.dbhost, b.dbhost);
  if (r == 0 && a.service_name != b.service_name) r = compare_lower(a.service_name, b.service_name);
  if (r == 0 && a.sid_name != b.sid_name) r = compare_lower(a.sid_name, b.sid_name);
  return r;
}

}  // namespace

EntryRef ref_of(const XcacheEntry& e) {
  return {e.clport, e.clhost, e.sid, e.audsid, e.instid, e.url, e.dbhost, e.service_name, e.sid_name};
}

bool same_database(const EntryRef& a, const EntryRef& b) {
  // Two known connect strings decide alone, even when the hosts or names would say otherwise.
  if (a.url[0] != 0 && b.url[0] != 0) return compare_text(a.url, b.url) == 0;
  if (compare_text(a.dbhost, b.dbhost) != 0) return false;
  if (a.service_name[0] != 0 && b.service_name[0] != 0)
    return compare_lower(a.service_name, b.service_name) == 0;
  if (a.sid_name[0] != 0 && b.sid_name[0] != 0) return compare_lower(a.sid_name, b.sid_name) == 0;
  return false;
}

int compare_clhost_clport(const EntryRef& a, const EntryRef& b) {
  int r = compare_u32(a.clhost, b.clhost);
  return r != 0 ? r : compare_u32(a.clport, b.clport);
}

int compare_instid_sid(const EntryRef& a, const EntryRef& b) {
  int r = compare_u32(a.instid, b.instid);
  return r != 0 ? r : compare_u32(a.sid, b.sid);
}

int url_clhost_clport(const EntryRef& a, const EntryRef& b) {
  int r = compare_clhost_clport(a, b);
  return r != 0 ? r : compare_identity(a, b);
}

int url_instid_sid(const EntryRef& a, const EntryRef& b) {
  int r = compare_instid_sid(a, b);
  return r != 0 ? r : compare_identity(a, b);
}

char* my_tolower(char* text) {
  for (char* p = text; *p != 0; ++p) *p = static_cast<char>(lower(static_cast<unsigned char>(*p)));
  return text;
}

}  // namespace velmira::xtier
