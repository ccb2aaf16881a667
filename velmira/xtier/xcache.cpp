// The two views over the cache's storage, the confirmation order and the
// update rules.
//
// Each view is a hash table on its leading key (client host and port, or
// instance id and SID), chained through the entries themselves (their
// links, xcache_store.h), so that a lookup, an insert or a removal touches
// a bucket and the few entries of its chain, whatever the size and the
// order the entries come in. A table that gets as many entries as buckets
// doubles, and its old buckets move over a few at a time with the updates
// that follow, so that no single update rehashes the table. Of the entries
// a key matches, a lookup answers the first in the view's order
// (url_clhost_clport or url_instid_sid), as a search of a sorted view
// would. The confirmation order is a list through the same entries, newest
// first: confirming moves an entry to its head, and a full cache drops the
// entry at its tail.
#include "velmira/xtier/xcache.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "velmira/common/console_messages.h"
#include "velmira/settings/settings.h"
#include "velmira/xtier/xcache_lock.h"
#include "velmira/xtier/xcache_store.h"

namespace velmira::xtier {
namespace {

constexpr int kByConnection = 0;  // the view of url_clhost_clport (xcache1)
constexpr int kBySession = 1;     // the view of url_instid_sid (xcache2)
constexpr int kViews = 2;
using Order = int (*)(const EntryRef&, const EntryRef&);
constexpr Order kOrder[kViews] = {url_clhost_clport, url_instid_sid};

// An insert that finds the cache over its bound (the bound was lowered)
// drops at most this many entries; trim_cache does the rest.
constexpr std::size_t kMaxDropsPerInsert = 64;
// trim_cache drops entries in batches of this many, letting lookups in
// between.
constexpr std::size_t kTrimBatch = 1024;
constexpr std::size_t kFirstBuckets = 256;
// Old buckets moved to a doubled table per update: the move ends long
// before the table is due to double again.
constexpr std::size_t kMovesPerUpdate = 4;

// Bucket arrays hold entry number + 1, so that zeroed memory is empty:
// a large table comes zeroed from the system, without a pass over it.
struct FreeDeleter {
  void operator()(std::uint32_t* p) const { std::free(p); }
};
using Buckets = std::unique_ptr<std::uint32_t[], FreeDeleter>;

Buckets zeroed_buckets(std::size_t n) {
  return Buckets(static_cast<std::uint32_t*>(std::calloc(n, sizeof(std::uint32_t))));
}

struct View {
  Buckets table;
  std::size_t mask = 0;  // buckets - 1
  Buckets old;           // the table before it doubled, while it moves
  std::size_t old_mask = 0;
  std::size_t moved = 0;  // old buckets below this have moved
};

// All guarded by the cache lock (xcache_lock.h).
XcacheStore store;
View views[kViews];
std::uint64_t seed = 0;
std::uint32_t newest = kNoEntry;  // confirmation list: most recently confirmed
std::uint32_t oldest = kNoEntry;  // and confirmed longest ago
std::size_t xcachesizeinelements = 0;
std::size_t xcachemaxelements = 0;
bool usable = false;
std::size_t growth_limit = 0;

std::size_t limit() {
  int l = settings::yolxcachelimit.load(std::memory_order_relaxed);
  return l < 1 ? 1 : static_cast<std::size_t>(l);
}

// A well-mixed, seeded function of a leading key: callers choose the keys,
// so their spread over the buckets must not follow from them.
std::uint64_t hash_of(std::uint64_t lead) {
  std::uint64_t h = lead ^ seed;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// The bucket that holds (or takes) the entries of hash h in view vw.
std::uint32_t* bucket(View& vw, std::uint64_t h) {
  if (vw.old) {
    std::size_t b = h & vw.old_mask;
    if (b >= vw.moved) return &vw.old[b];
  }
  return &vw.table[h & vw.mask];
}

std::uint32_t& next_of(int v, std::uint32_t i) { return store.links(i).next[v]; }

// Moves up to n old buckets of view v into its table.
void move_buckets(int v, std::size_t n) {
  View& vw = views[v];
  for (; vw.old && n > 0; --n) {
    for (std::uint32_t e = vw.old[vw.moved]; e != 0;) {
      std::uint32_t i = e - 1;
      e = next_of(v, i) == kNoEntry ? 0 : next_of(v, i) + 1;
      std::uint32_t* head = &vw.table[hash_of(store.lead(v, i)) & vw.mask];
      next_of(v, i) = *head == 0 ? kNoEntry : *head - 1;
      *head = i + 1;
    }
    vw.old[vw.moved] = 0;
    if (++vw.moved > vw.old_mask) {
      vw.old.reset();
      vw.moved = 0;
    }
  }
}

// Doubles view v's table once it holds as many entries as buckets and no
// older table is still moving. Without the memory the table stays as it
// is, only fuller.
void grow_view(int v, std::size_t entries) {
  View& vw = views[v];
  if (vw.old || entries <= vw.mask + 1) return;
  Buckets bigger = zeroed_buckets((vw.mask + 1) * 2);
  if (!bigger) return;
  vw.old = std::move(vw.table);
  vw.old_mask = vw.mask;
  vw.moved = 0;
  vw.table = std::move(bigger);
  vw.mask = vw.mask * 2 + 1;
}

void insert(int v, std::uint32_t i) {
  std::uint32_t* head = bucket(views[v], hash_of(store.lead(v, i)));
  next_of(v, i) = *head == 0 ? kNoEntry : *head - 1;
  *head = i + 1;
}

// Entry i must be in the view, with the fields it was inserted with.
void erase(int v, std::uint32_t i) {
  std::uint32_t* head = bucket(views[v], hash_of(store.lead(v, i)));
  if (*head == i + 1) {
    *head = next_of(v, i) == kNoEntry ? 0 : next_of(v, i) + 1;
    return;
  }
  for (std::uint32_t e = *head; e != 0;) {
    std::uint32_t& n = next_of(v, e - 1);
    if (n == i) {
      n = next_of(v, i);
      return;
    }
    e = n == kNoEntry ? 0 : n + 1;
  }
}

// The strict total order of view v: its comparator, then the entry number
// for entries that compare equal (two entries without a comparable name
// may agree in every field).
bool before(int v, std::uint32_t a, std::uint32_t b) {
  int c = kOrder[v](store.ref(a), store.ref(b));
  return c != 0 ? c < 0 : a < b;
}

// The first entry of view v, in its order, whose leading key is key's and
// whose database is key's; kNoEntry when none.
std::uint32_t find_first(int v, const EntryRef& key) {
  View& vw = views[v];
  if (!vw.table) return kNoEntry;
  std::uint64_t lead = XcacheStore::lead_of(v, key);
  std::uint32_t best = kNoEntry;
  for (std::uint32_t e = *bucket(vw, hash_of(lead)); e != 0;) {
    std::uint32_t i = e - 1;
    if (store.lead(v, i) == lead && same_database(store.ref(i), key) &&
        (best == kNoEntry || before(v, i, best)))
      best = i;
    e = next_of(v, i) == kNoEntry ? 0 : next_of(v, i) + 1;
  }
  return best;
}

void unlist(std::uint32_t i) {
  EntryLinks& l = store.links(i);
  if (l.newer != kNoEntry)
    store.links(l.newer).older = l.older;
  else
    newest = l.older;
  if (l.older != kNoEntry)
    store.links(l.older).newer = l.newer;
  else
    oldest = l.newer;
}

void list_as_newest(std::uint32_t i) {
  EntryLinks& l = store.links(i);
  l.newer = kNoEntry;
  l.older = newest;
  if (newest != kNoEntry)
    store.links(newest).newer = i;
  else
    oldest = i;
  newest = i;
}

void confirm(std::uint32_t i) {
  if (newest == i) return;
  unlist(i);
  list_as_newest(i);
}

void take_in(std::uint32_t i) {
  for (int v = 0; v < kViews; ++v) {
    grow_view(v, xcachesizeinelements + 1);
    insert(v, i);
    move_buckets(v, kMovesPerUpdate);
  }
  list_as_newest(i);
}

// Overwrites entry i with e, moves it to its new place in both views and
// confirms it. On an exception entry i is as it was.
void replace(std::uint32_t i, const XcacheEntry& e) {
  for (int v = 0; v < kViews; ++v) erase(v, i);
  try {
    store.overwrite(i, e);
  } catch (...) {
    for (int v = 0; v < kViews; ++v) insert(v, i);
    throw;
  }
  for (int v = 0; v < kViews; ++v) {
    insert(v, i);
    move_buckets(v, kMovesPerUpdate);
  }
  confirm(i);
}

void drop_oldest() {
  std::uint32_t i = oldest;
  EntryRef r = store.ref(i);
  cons_xtier_log(5, "Dropping from xtier cache [%u] [%u]\n", r.instid, r.sid);
  for (int v = 0; v < kViews; ++v) erase(v, i);
  unlist(i);
  store.remove(i);
  --xcachesizeinelements;
}

// Grows the capacity to four times what it was, up to the bound. On
// failure the capacity becomes the count, so that the entry at hand is
// dropped and the next insert tries again.
bool doublexcache(std::size_t bound) {
  std::size_t target = xcachemaxelements * 4;
  if (target > bound) target = bound;
  if (growth_limit != 0 && target > growth_limit) {
    errno = ENOMEM;
    cons_perror("Unable to grow Cache1 to %zu", target);
    xcachemaxelements = xcachesizeinelements;
    return false;
  }
  xcachemaxelements = target;
  cons_log(3, "Cache1 increased to %zu elements\n", target);
  cons_log(3, "Cache2 increased to %zu elements\n", target);
  return true;
}

// Room for one more entry: drops the entries confirmed longest ago while
// the cache is at its bound, grows the capacity when it is full.
bool make_room() {
  std::size_t bound = limit();
  for (std::size_t n = 0; xcachesizeinelements >= bound && n < kMaxDropsPerInsert; ++n) drop_oldest();
  if (xcachesizeinelements >= xcachemaxelements && !doublexcache(bound)) return false;
  return xcachemaxelements > xcachesizeinelements;
}

}  // namespace

void init_cache() {
  XcacheWriteLock hold;
  store.clear();
  newest = oldest = kNoEntry;
  xcachesizeinelements = 0;
  xcachemaxelements = 0;
  usable = false;
  if (seed == 0) seed = (std::uint64_t{std::random_device()()} << 32) | std::random_device()() | 1;
  for (int v = 0; v < kViews; ++v) {
    View& vw = views[v];
    vw.old.reset();
    vw.moved = 0;
    vw.table = zeroed_buckets(kFirstBuckets);
    vw.mask = kFirstBuckets - 1;
    if (!vw.table) {
      errno = ENOMEM;
      cons_perror(v == kByConnection ? "Unable to allocate memory for Cache1"
                                     : "Unable to allocate memory for Cache2");
      for (View& w : views) w.table.reset();
      return;
    }
  }
  xcachemaxelements = kInitialCacheElements;
  usable = true;
}

void insert_cache(const XcacheEntry& e) {
  cons_xtier_log(5, "Inserting in xtier cache [%u] [%u]\n", e.instid, e.sid);
  XcacheWriteLock hold;
  if (!usable) return;
  EntryRef key = ref_of(e);
  try {
    if (xcachesizeinelements > 0) {
      std::uint32_t f1 = find_first(kByConnection, key);
      if (f1 != kNoEntry) {
        if (store.audsid(f1) != e.audsid)
          replace(f1, e);
        else
          confirm(f1);
        return;
      }
      // The same session reached over another connection: the session now
      // belongs to the new connection alone.
      std::uint32_t f2 = find_first(kBySession, key);
      if (f2 != kNoEntry) {
        replace(f2, e);
        return;
      }
    }
    if (!make_room()) return;
    take_in(store.add(e));
    ++xcachesizeinelements;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    cons_perror("Unable to store xtier cache entry [%u] [%u]", e.instid, e.sid);
  }
}

bool confirm_session(const XcacheEntry& key) {
  XcacheWriteLock hold;
  if (!usable) return false;
  std::uint32_t i = find_first(kBySession, ref_of(key));
  if (i == kNoEntry || store.audsid(i) != key.audsid || !store.spid_is(i, key.spid)) return false;
  confirm(i);
  return true;
}

void trim_cache() {
  for (;;) {
    XcacheWriteLock hold;
    std::size_t bound = limit();
    if (!usable || xcachesizeinelements <= bound) return;
    for (std::size_t n = 0; n < kTrimBatch && xcachesizeinelements > bound; ++n) drop_oldest();
  }
}

bool find_by_connection(const XcacheEntry& key, XcacheEntry* out) {
  XcacheReadLock hold;
  if (!usable) return false;
  std::uint32_t i = find_first(kByConnection, ref_of(key));
  if (i == kNoEntry) return false;
  if (out != nullptr) store.load(i, out);
  return true;
}

bool find_by_session(const XcacheEntry& key, XcacheEntry* out) {
  XcacheReadLock hold;
  if (!usable) return false;
  std::uint32_t i = find_first(kBySession, ref_of(key));
  if (i == kNoEntry) return false;
  if (out != nullptr) store.load(i, out);
  return true;
}

std::size_t xcache_count() {
  XcacheReadLock hold;
  return xcachesizeinelements;
}

std::size_t xcache_capacity() {
  XcacheReadLock hold;
  return xcachemaxelements;
}

std::size_t xcache_shared_texts() {
  XcacheReadLock hold;
  return store.shared_texts();
}

const char* check_xcache_invariants() {
  XcacheReadLock hold;
  if (store.size() != xcachesizeinelements) return "storage and count differ";
  for (int v = 0; v < kViews; ++v) {
    // Every entry once, in the bucket its key hashes to; moved buckets of
    // an old table empty.
    View& vw = views[v];
    if (!vw.table) {
      if (xcachesizeinelements != 0) return "entries without a table";
      continue;
    }
    std::vector<bool> seen(store.slots(), false);
    std::size_t n = 0;
    auto walk = [&](std::uint32_t* head) -> const char* {
      for (std::uint32_t e = *head; e != 0;) {
        std::uint32_t i = e - 1;
        if (!store.in_use(i) || seen[i]) return "a view does not hold every entry once";
        if (bucket(vw, hash_of(store.lead(v, i))) != head) return "an entry in the wrong bucket";
        seen[i] = true;
        ++n;
        e = next_of(v, i) == kNoEntry ? 0 : next_of(v, i) + 1;
      }
      return nullptr;
    };
    for (std::size_t b = 0; b <= vw.mask; ++b)
      if (const char* broken = walk(&vw.table[b])) return broken;
    if (vw.old) {
      for (std::size_t b = 0; b <= vw.old_mask; ++b) {
        if (b < vw.moved && vw.old[b] != 0) return "a moved bucket is not empty";
        if (const char* broken = walk(&vw.old[b])) return broken;
      }
    }
    if (n != xcachesizeinelements) return "a view and the count differ";
  }
  std::vector<bool> seen(store.slots(), false);
  std::size_t n = 0;
  std::uint32_t after = kNoEntry;
  for (std::uint32_t i = newest; i != kNoEntry; after = i, i = store.links(i).older) {
    if (!store.in_use(i) || seen[i]) return "the confirmation list does not hold every entry once";
    if (store.links(i).newer != after) return "the confirmation list is broken";
    seen[i] = true;
    ++n;
  }
  if (n != xcachesizeinelements || after != oldest) return "the confirmation list and the count differ";
  return nullptr;
}

void set_xcache_growth_limit(std::size_t max_elements) {
  XcacheWriteLock hold;
  growth_limit = max_elements;
}

}  // namespace velmira::xtier
