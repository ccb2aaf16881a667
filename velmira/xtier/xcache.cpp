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
//
// Searches take no lock (xcache_lock.h). So that a search may walk a chain
// while the writer changes it, an entry never changes while it is linked:
// a replacement is a new entry, linked before the old one is unlinked, and
// an unlinked entry is retired, not freed, until no search can still be on
// it. Links and bucket heads are read and written atomically. Only moving
// a doubled table's buckets relinks entries; a search that overlaps a move
// (the view's layout count tells it) searches again.
#include "velmira/xtier/xcache.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "base/platform.h"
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

// Retired entries are freed in batches of about this many: each batch
// costs the writer one look at every reader slot.
constexpr std::size_t kRetireBatch = 32;

// Bucket arrays hold entry number + 1, so that zeroed memory is empty:
// a large table comes zeroed from the system, without a pass over it.
std::uint32_t* zeroed_buckets(std::size_t n) {
  return static_cast<std::uint32_t*>(std::calloc(n, sizeof(std::uint32_t)));
}

// A bucket array that searches may still read, waiting to be freed.
struct RetiredTable {
  std::uint32_t* buckets;
  RetiredTable* next;
};

// A view's tables. Searches read these fields while the writer changes
// them; the layout count is odd while it does (a sequence lock), and a
// search that saw it move searches again.
struct View {
  std::atomic<std::uint32_t*> table{nullptr};
  std::atomic<std::size_t> mask{0};  // buckets - 1
  std::atomic<std::uint32_t*> old{nullptr};  // the table before it doubled, while it moves
  std::atomic<std::size_t> old_mask{0};
  std::atomic<std::size_t> moved{0};  // old buckets below this have moved
  std::atomic<std::uint32_t> layout{0};
  RetiredTable* old_node = nullptr;  // retires old once it has moved (the writer's)
};

// Entries and tables unlinked while one read phase lasted (xcache_lock.h).
struct Batch {
  std::uint32_t head = kNoEntry, tail = kNoEntry;  // entries, through links.newer
  std::size_t entries = 0;
  RetiredTable* tables = nullptr;
  bool empty() const { return entries == 0 && tables == nullptr; }
};

// Guarded by the cache lock (xcache_lock.h) for writing; searches read
// the views, the store's entries, seed, usable and the count.
XcacheStore store;
View views[kViews];
std::atomic<std::uint64_t> seed{0};
std::uint32_t newest = kNoEntry;  // confirmation list: most recently confirmed
std::uint32_t oldest = kNoEntry;  // and confirmed longest ago
std::atomic<std::size_t> xcachesizeinelements{0};
std::size_t xcachemaxelements = 0;
std::atomic<bool> usable{false};
std::size_t growth_limit = 0;
Batch pending;  // retired in the current read phase
Batch waiting;  // retired before the last flip: freed once its phase is empty

std::size_t count() { return xcachesizeinelements.load(std::memory_order_relaxed); }
void set_count(std::size_t n) { xcachesizeinelements.store(n, std::memory_order_relaxed); }

std::size_t limit() {
  int l = settings::yolxcachelimit.load(std::memory_order_relaxed);
  return l < 1 ? 1 : static_cast<std::size_t>(l);
}

// A well-mixed, seeded function of a leading key: callers choose the keys,
// so their spread over the buckets must not follow from them.
std::uint64_t hash_of(std::uint64_t lead) {
  std::uint64_t h = lead ^ seed.load(std::memory_order_relaxed);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

std::uint32_t load_link(std::uint32_t& l) {
  return std::atomic_ref<std::uint32_t>(l).load(std::memory_order_acquire);
}
void store_link(std::uint32_t& l, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(l).store(value, std::memory_order_release);
}

// Chain links hold entry number + 1 (0: the chain ends), as buckets do.
std::uint32_t& next_of(int v, std::uint32_t i) { return store.links(i).next[v]; }

// The bucket that holds (or takes) the entries of hash h in view vw.
std::uint32_t* bucket(View& vw, std::uint64_t h) {
  std::uint32_t* old = vw.old.load(std::memory_order_acquire);
  if (old != nullptr) {
    std::size_t b = h & vw.old_mask.load(std::memory_order_relaxed);
    if (b >= vw.moved.load(std::memory_order_relaxed)) return &old[b];
  }
  return &vw.table.load(std::memory_order_acquire)[h & vw.mask.load(std::memory_order_relaxed)];
}

// The writer's brackets around a change of a view's tables. Every store
// inside is a release, so that a search that reads one of them reads the
// odd count after it.
void begin_layout(View& vw) {
  vw.layout.store(vw.layout.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
void end_layout(View& vw) {
  vw.layout.store(vw.layout.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void retire_table(RetiredTable* node) {
  node->next = pending.tables;
  pending.tables = node;
}

void reclaim() REQUIRES(xcache_lock);

// Moves up to n old buckets of view v into its table; the old table,
// once empty, is retired and freed as soon as no search can hold it.
void move_buckets(int v, std::size_t n) REQUIRES(xcache_lock) {
  View& vw = views[v];
  std::uint32_t* old = vw.old.load(std::memory_order_relaxed);
  if (old == nullptr) return;
  std::uint32_t* table = vw.table.load(std::memory_order_relaxed);
  std::size_t mask = vw.mask.load(std::memory_order_relaxed);
  std::size_t old_mask = vw.old_mask.load(std::memory_order_relaxed);
  std::size_t moved = vw.moved.load(std::memory_order_relaxed);
  begin_layout(vw);
  for (; n > 0 && moved <= old_mask; --n, ++moved) {
    for (std::uint32_t e = old[moved]; e != 0;) {
      std::uint32_t i = e - 1;
      e = next_of(v, i);
      std::uint32_t& head = table[hash_of(store.lead(v, i)) & mask];
      store_link(next_of(v, i), head);
      store_link(head, i + 1);
    }
    store_link(old[moved], 0);
  }
  if (moved > old_mask) {
    vw.old.store(nullptr, std::memory_order_release);
    vw.moved.store(0, std::memory_order_release);
    vw.old_node->buckets = old;
    retire_table(vw.old_node);
    vw.old_node = nullptr;
    end_layout(vw);
    reclaim();
    return;
  }
  vw.moved.store(moved, std::memory_order_release);
  end_layout(vw);
}

// Doubles view v's table once it holds as many entries as buckets and no
// older table is still moving. Without the memory the table stays as it
// is, only fuller.
void grow_view(int v, std::size_t entries) {
  View& vw = views[v];
  std::size_t mask = vw.mask.load(std::memory_order_relaxed);
  if (vw.old.load(std::memory_order_relaxed) != nullptr || entries <= mask + 1) return;
  std::uint32_t* bigger = zeroed_buckets((mask + 1) * 2);
  auto* node = new (std::nothrow) RetiredTable{nullptr, nullptr};
  if (bigger == nullptr || node == nullptr) {
    std::free(bigger);
    delete node;
    return;
  }
  vw.old_node = node;
  begin_layout(vw);
  vw.old.store(vw.table.load(std::memory_order_relaxed), std::memory_order_release);
  vw.old_mask.store(mask, std::memory_order_release);
  vw.moved.store(0, std::memory_order_release);
  vw.table.store(bigger, std::memory_order_release);
  vw.mask.store(mask * 2 + 1, std::memory_order_release);
  end_layout(vw);
}

// Links entry i at the head of its chain: its link is set before the head
// publishes it.
void insert(int v, std::uint32_t i) {
  std::uint32_t* head = bucket(views[v], hash_of(store.lead(v, i)));
  store_link(next_of(v, i), *head);
  store_link(*head, i + 1);
}

// The link that leads to entry i in view v (i in the view, with the fields
// it was inserted with), or a link holding 0 if none does.
std::uint32_t* link_to(int v, std::uint32_t i) {
  std::uint32_t* link = bucket(views[v], hash_of(store.lead(v, i)));
  while (*link != 0 && *link != i + 1) link = &next_of(v, *link - 1);
  return link;
}

// Unlinks entry i. Its own link stays, so that a search on it goes on
// down the chain.
void erase(int v, std::uint32_t i) {
  std::uint32_t* link = link_to(v, i);
  if (*link != 0) store_link(*link, next_of(v, i));
}

// Puts entry j in entry i's place in its chain (same leading key): one
// store, so that a search down the chain meets one or the other. Linking j
// first and unlinking i after would let a search that began before the
// first and passes i's place after the second meet neither.
void swap_in(int v, std::uint32_t i, std::uint32_t j) {
  std::uint32_t* link = link_to(v, i);
  store_link(next_of(v, j), next_of(v, i));
  if (*link != 0) store_link(*link, j + 1);
}

// The strict total order of view v: its comparator, then the entry number
// for entries that compare equal (two entries without a comparable name
// may agree in every field).
bool before(int v, std::uint32_t a, std::uint32_t b) {
  int c = kOrder[v](store.ref(a), store.ref(b));
  return c != 0 ? c < 0 : a < b;
}

// The first entry of view v, in its order, whose leading key is key's and
// whose database is key's; kNoEntry when none. Runs in a read section or
// under the cache lock.
std::uint32_t find_first(int v, const EntryRef& key) {
  View& vw = views[v];
  std::uint64_t lead = XcacheStore::lead_of(v, key);
  std::uint64_t h = hash_of(lead);
  for (int tries = 0;; ++tries) {
    std::uint32_t layout = vw.layout.load(std::memory_order_acquire);
    if (layout % 2 != 0) {
      // The writer is moving buckets: a few hundred nanoseconds.
      if (tries > 64) platform::yield_cpu();
      continue;
    }
    std::uint32_t best = kNoEntry;
    bool moved = false;
    int steps = 0;
    for (std::uint32_t e = load_link(*bucket(vw, h)); e != 0; e = load_link(next_of(v, e - 1))) {
      std::uint32_t i = e - 1;
      if (store.lead(v, i) == lead && same_database(store.ref(i), key) &&
          (best == kNoEntry || before(v, i, best)))
        best = i;
      // A walk that a move sent down another chain may be long: look up.
      if (++steps % 64 == 0 && vw.layout.load(std::memory_order_relaxed) != layout) {
        moved = true;
        break;
      }
    }
    // The links were read with acquire: this reading comes after them.
    if (!moved && vw.layout.load(std::memory_order_relaxed) == layout) return best;
  }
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

void take_in(std::uint32_t i) REQUIRES(xcache_lock) {
  for (int v = 0; v < kViews; ++v) {
    grow_view(v, count() + 1);
    insert(v, i);
    move_buckets(v, kMovesPerUpdate);
  }
  list_as_newest(i);
}

void free_batch(Batch* b) {
  for (std::uint32_t i = b->head; i != kNoEntry;) {
    std::uint32_t next = store.links(i).newer;
    store.remove(i);
    i = next;
  }
  for (RetiredTable* t = b->tables; t != nullptr;) {
    RetiredTable* next = t->next;
    std::free(t->buckets);
    delete t;
    t = next;
  }
  *b = Batch{};
}

// Frees the waiting batch once no search of its phase is left, then, with
// nothing waiting, makes the pending batch wait and flips the phase. Never
// waits.
void reclaim() REQUIRES(xcache_lock) {
  if (!waiting.empty()) {
    if (!old_phase_empty()) return;
    free_batch(&waiting);
  }
  if (pending.empty()) return;
  waiting = pending;
  pending = Batch{};
  flip_read_phase();
  if (old_phase_empty()) free_batch(&waiting);
}

// Frees everything retired, waiting for the searches that might still see
// it: for the checks of the tests and for start-up.
void reclaim_all() REQUIRES(xcache_lock) {
  while (!waiting.empty() || !pending.empty()) {
    while (!waiting.empty() && !old_phase_empty()) platform::yield_cpu();
    reclaim();
  }
}

// Entry i is unlinked from both views and off the confirmation list:
// searches already on it may read it until its batch is freed.
void retire(std::uint32_t i) REQUIRES(xcache_lock) {
  store.links(i).newer = kNoEntry;
  if (pending.tail != kNoEntry)
    store.links(pending.tail).newer = i;
  else
    pending.head = i;
  pending.tail = i;
  if (++pending.entries % kRetireBatch == 0) reclaim();
}

// Puts e in entry i's place as a new entry, and confirms it: in a view
// where the two share their leading key, a search for it finds one or the
// other. On an exception nothing has changed.
void replace(std::uint32_t i, const XcacheEntry& e) REQUIRES(xcache_lock) {
  std::uint32_t j = store.add(e);
  for (int v = 0; v < kViews; ++v) {
    if (store.lead(v, i) == store.lead(v, j)) {
      swap_in(v, i, j);
    } else {
      insert(v, j);
      erase(v, i);
    }
    move_buckets(v, kMovesPerUpdate);
  }
  unlist(i);
  list_as_newest(j);
  retire(i);
}

void drop_oldest() REQUIRES(xcache_lock) {
  std::uint32_t i = oldest;
  EntryRef r = store.ref(i);
  cons_xtier_log(5, "Dropping from xtier cache [%u] [%u]\n", r.instid, r.sid);
  for (int v = 0; v < kViews; ++v) erase(v, i);
  unlist(i);
  retire(i);
  set_count(count() - 1);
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
    xcachemaxelements = count();
    return false;
  }
  xcachemaxelements = target;
  cons_log(3, "Cache1 increased to %zu elements\n", target);
  cons_log(3, "Cache2 increased to %zu elements\n", target);
  return true;
}

// Room for one more entry: drops the entries confirmed longest ago while
// the cache is at its bound, grows the capacity when it is full.
bool make_room() REQUIRES(xcache_lock) {
  std::size_t bound = limit();
  for (std::size_t n = 0; count() >= bound && n < kMaxDropsPerInsert; ++n) drop_oldest();
  if (count() >= xcachemaxelements && !doublexcache(bound)) return false;
  return xcachemaxelements > count();
}

}  // namespace

void init_cache() {
  XcacheWriteLock hold;
  // Searches that see usable false touch nothing; the two flips see the
  // ones already inside out before anything is freed.
  usable.store(false, std::memory_order_seq_cst);
  for (int k = 0; k < 2; ++k) {
    flip_read_phase();
    while (!old_phase_empty()) platform::yield_cpu();
  }
  free_batch(&pending);
  free_batch(&waiting);
  store.clear();
  newest = oldest = kNoEntry;
  set_count(0);
  xcachemaxelements = 0;
  if (seed.load(std::memory_order_relaxed) == 0)
    seed.store((std::uint64_t{std::random_device()()} << 32) | std::random_device()() | 1,
               std::memory_order_relaxed);
  for (View& vw : views) {
    std::free(vw.old.exchange(nullptr, std::memory_order_relaxed));
    delete vw.old_node;
    vw.old_node = nullptr;
    vw.moved.store(0, std::memory_order_relaxed);
    std::free(vw.table.exchange(nullptr, std::memory_order_relaxed));
    vw.mask.store(0, std::memory_order_relaxed);
  }
  for (int v = 0; v < kViews; ++v) {
    std::uint32_t* table = zeroed_buckets(kFirstBuckets);
    if (table == nullptr) {
      errno = ENOMEM;
      cons_perror(v == kByConnection ? "Unable to allocate memory for Cache1"
                                     : "Unable to allocate memory for Cache2");
      for (View& w : views) std::free(w.table.exchange(nullptr, std::memory_order_relaxed));
      return;
    }
    views[v].table.store(table, std::memory_order_relaxed);
    views[v].mask.store(kFirstBuckets - 1, std::memory_order_relaxed);
  }
  xcachemaxelements = kInitialCacheElements;
  usable.store(true, std::memory_order_release);
}

void insert_cache(const XcacheEntry& e) {
  cons_xtier_log(5, "Inserting in xtier cache [%u] [%u]\n", e.instid, e.sid);
  XcacheWriteLock hold;
  if (!usable.load(std::memory_order_relaxed)) return;
  EntryRef key = ref_of(e);
  try {
    if (count() > 0) {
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
    set_count(count() + 1);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    cons_perror("Unable to store xtier cache entry [%u] [%u]", e.instid, e.sid);
  }
}

bool confirm_session(const XcacheEntry& key) {
  XcacheWriteLock hold;
  if (!usable.load(std::memory_order_relaxed)) return false;
  std::uint32_t i = find_first(kBySession, ref_of(key));
  if (i == kNoEntry || store.audsid(i) != key.audsid || !store.spid_is(i, key.spid)) return false;
  confirm(i);
  return true;
}

void trim_cache() {
  for (;;) {
    XcacheWriteLock hold;
    std::size_t bound = limit();
    if (!usable.load(std::memory_order_relaxed) || count() <= bound) return;
    for (std::size_t n = 0; n < kTrimBatch && count() > bound; ++n) drop_oldest();
  }
}

namespace {

bool find_one(int v, const XcacheEntry& key, XcacheEntry* out) {
  XcacheReadSection section;
  if (!usable.load(std::memory_order_acquire)) return false;
  std::uint32_t i = find_first(v, ref_of(key));
  if (i == kNoEntry) return false;
  if (out != nullptr) store.load(i, out);
  return true;
}

}  // namespace

bool find_by_connection(const XcacheEntry& key, XcacheEntry* out) {
  return find_one(kByConnection, key, out);
}

bool find_by_session(const XcacheEntry& key, XcacheEntry* out) {
  return find_one(kBySession, key, out);
}

std::size_t xcache_count() { return count(); }

std::size_t xcache_capacity() {
  XcacheWriteLock hold;
  return xcachemaxelements;
}

std::size_t xcache_shared_texts() {
  XcacheWriteLock hold;
  reclaim_all();
  return store.shared_texts();
}

std::size_t xcache_retired_entries() {
  XcacheWriteLock hold;
  reclaim();
  reclaim();
  return pending.entries + waiting.entries;
}

const char* check_xcache_invariants() {
  XcacheWriteLock hold;
  reclaim_all();
  if (store.size() != count()) return "storage and count differ";
  for (int v = 0; v < kViews; ++v) {
    // Every entry once, in the bucket its key hashes to; moved buckets of
    // an old table empty.
    View& vw = views[v];
    std::uint32_t* table = vw.table.load(std::memory_order_relaxed);
    std::uint32_t* old = vw.old.load(std::memory_order_relaxed);
    if (table == nullptr) {
      if (count() != 0) return "entries without a table";
      continue;
    }
    std::vector<bool> seen(store.slots(), false);
    std::size_t n = 0;
    auto walk = [&](std::uint32_t* head) -> const char* {
      for (std::uint32_t e = *head; e != 0; e = next_of(v, e - 1)) {
        std::uint32_t i = e - 1;
        if (!store.in_use(i) || seen[i]) return "a view does not hold every entry once";
        if (bucket(vw, hash_of(store.lead(v, i))) != head) return "an entry in the wrong bucket";
        seen[i] = true;
        ++n;
      }
      return nullptr;
    };
    for (std::size_t b = 0; b <= vw.mask.load(std::memory_order_relaxed); ++b)
      if (const char* broken = walk(&table[b])) return broken;
    if (old != nullptr) {
      for (std::size_t b = 0; b <= vw.old_mask.load(std::memory_order_relaxed); ++b) {
        if (b < vw.moved.load(std::memory_order_relaxed) && old[b] != 0) return "a moved bucket is not empty";
        if (const char* broken = walk(&old[b])) return broken;
      }
    }
    if (n != count()) return "a view and the count differ";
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
  if (n != count() || after != oldest) return "the confirmation list and the count differ";
  return nullptr;
}

void set_xcache_growth_limit(std::size_t max_elements) {
  XcacheWriteLock hold;
  growth_limit = max_elements;
}

}  // namespace velmira::xtier
