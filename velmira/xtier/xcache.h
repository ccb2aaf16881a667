// The DB session cache: every known connection/session pair, reachable by
// its connection end (xcache1, url_clhost_clport) and by its session
// (xcache2, url_instid_sid); where several entries answer a key, a lookup
// gives the first in that order. It holds at most settings::yolxcachelimit
// entries (100,000 unless set); when it is full, the entry confirmed
// longest ago makes room. An entry is confirmed when it is inserted or
// reported again (insert_cache) and when a session list names its session
// unchanged (confirm_session). Inserts, replacements and lookups cost the
// same at any size: a hash bucket and its few entries (xcache.cpp).
//
// Thread-safe: any thread may call these functions. Updates take the
// cache lock (xcache_lock.h) one at a time; searches take no lock and
// never wait for an update, nor an update for a search. The cache owns its
// storage (xcache_store.h) for the life of the library.
#pragma once

#include <cstddef>

#include "velmira/xtier/xcache_entry.h"

namespace velmira::xtier {

constexpr std::size_t kInitialCacheElements = 256;

// Empties the cache and sets its capacity to 256 entries. Called by the
// listener start-up; before it, lookups find nothing and inserts are
// dropped.
void init_cache();

// Inserts or updates e, and confirms the entry:
// - same connection (client host, client port, database) with another
//   audsid: the entry is replaced; with the same audsid nothing changes;
// - same session (instance id, SID, database) on another connection: the
//   entry is replaced, so the old client port is no longer found;
// - else e is added: at the bound, the entry confirmed longest ago is
//   dropped first; below it, a full capacity grows fourfold (at most to the
//   bound). A capacity that cannot grow drops e (with a message); the next
//   insert tries to grow again.
void insert_cache(const XcacheEntry& e);

// When key's session (instance id, SID, database) is cached with key's
// audsid and spid, confirms that entry and returns true.
bool confirm_session(const XcacheEntry& key);

// Drops the entries confirmed longest ago until the cache is within its
// bound, in batches that let lookups in between. For a lowered bound.
void trim_cache();

// The entry for key's connection: same client host and port, and
// same_database. Copies it into out (when not null) and returns true.
bool find_by_connection(const XcacheEntry& key, XcacheEntry* out);

// The entry for key's session: same instance id and SID, and
// same_database.
bool find_by_session(const XcacheEntry& key, XcacheEntry* out);

// Entries in use (xcachesizeinelements) and capacity (xcachemaxelements).
std::size_t xcache_count();
std::size_t xcache_capacity();

// For tests: texts the cache keeps for its entries (database identities,
// process ids that are not plain decimals); they leave with their entries.
// Frees what searches no longer see first, waiting for searches under way.
std::size_t xcache_shared_texts();

// For tests: entries dropped or replaced that are not yet freed, after
// freeing what no search can see, without waiting.
std::size_t xcache_retired_entries();

// For tests: checks that both views hold every entry once, each in the
// bucket of its key, and that the confirmation list holds every entry once. Null when
// they do, else a static text naming the first broken rule. Waits for
// searches under way, as xcache_shared_texts does.
const char* check_xcache_invariants();

// For tests: growth beyond max_elements fails as if memory had run out
// (0 removes the limit).
void set_xcache_growth_limit(std::size_t max_elements);

}  // namespace velmira::xtier
