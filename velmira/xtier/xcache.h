// The DB session cache: every known connection/session pair, reachable by
// its connection end (xcache1, ordered by url_clhost_clport) and by its
// session (xcache2, ordered by url_instid_sid). The cache lives as long as
// the library; entries are never removed.
//
// Thread-safe: any thread may call these functions; each takes the cache
// lock (xcache_lock.h) itself, searches shared, inserts exclusive.
#pragma once

#include <cstddef>

#include "velmira/xtier/xcache_entry.h"

namespace velmira::xtier {

constexpr std::size_t kInitialCacheElements = 256;

// Empties the cache and sets its capacity to 256 entries. Called by the
// listener start-up. On an allocation failure the cache stays unusable:
// lookups find nothing and inserts are dropped.
void init_cache();

// Inserts or updates e:
// - same connection (client host, client port, database) with another
//   audsid: the entry is replaced; with the same audsid nothing changes;
// - same session (instance id, SID, database) on another connection: the
//   entry is replaced, so the old client port is no longer found;
// - else e is added, growing the capacity fourfold when it is full.
// A full cache that cannot grow drops e (with a message); the next insert
// tries to grow again.
void insert_cache(const XcacheEntry& e);

// The entry for key's connection: same client host and port, and
// same_database. Copies it into out (when not null) and returns true.
bool find_by_connection(const XcacheEntry& key, XcacheEntry* out);

// The entry for key's session: same instance id and SID, and
// same_database.
bool find_by_session(const XcacheEntry& key, XcacheEntry* out);

// Entries in use (xcachesizeinelements) and capacity (xcachemaxelements).
std::size_t xcache_count();
std::size_t xcache_capacity();

// For tests: checks that both views hold every entry once and are sorted
// by their comparators. Null when they do, else a static text naming the
// first broken rule.
const char* check_xcache_invariants();

// For tests: growth beyond max_elements fails as if memory had run out
// (0 removes the limit).
void set_xcache_growth_limit(std::size_t max_elements);

}  // namespace velmira::xtier
