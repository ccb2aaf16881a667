// The two ordered views over the cache's storage, the confirmation order
// and the update rules.
//
// Each view is a treap threaded through the entries themselves (their
// links, xcache_store.h): a search tree in the view's order whose shape is
// fixed by a priority drawn from each entry's number, so that inserting or
// removing an entry costs O(log n) steps whatever order the entries come
// in, and no step moves other entries. The confirmation order is a list
// through the same entries, newest first: confirming moves an entry to its
// head, and a full cache drops the entry at its tail.
#include "velmira/xtier/xcache.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

#include "velmira/common/console_messages.h"
#include "velmira/settings/settings.h"
#include "velmira/xtier/xcache_lock.h"
#include "velmira/xtier/xcache_store.h"

namespace velmira::xtier {
namespace {

constexpr int kByConnection = 0;  // the view ordered by url_clhost_clport (xcache1)
constexpr int kBySession = 1;     // the view ordered by url_instid_sid (xcache2)
constexpr int kViews = 2;
using Order = int (*)(const EntryRef&, const EntryRef&);
constexpr Order kOrder[kViews] = {url_clhost_clport, url_instid_sid};
constexpr Order kLeading[kViews] = {compare_clhost_clport, compare_instid_sid};

// An insert that finds the cache over its bound (the bound was lowered)
// drops at most this many entries; trim_cache does the rest.
constexpr std::size_t kMaxDropsPerInsert = 64;
// trim_cache drops entries in batches of this many, letting lookups in
// between.
constexpr std::size_t kTrimBatch = 1024;

// All guarded by the cache lock (xcache_lock.h).
XcacheStore store;
std::uint32_t root[kViews] = {kNoEntry, kNoEntry};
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

// A well-mixed function of the entry number: the treap's balance rests on
// the priorities being independent of the keys, which callers choose.
std::uint32_t priority(std::uint32_t i) {
  std::uint32_t h = i * 0x9E3779B9u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

std::uint32_t& left(int v, std::uint32_t i) { return store.links(i).left[v]; }
std::uint32_t& right(int v, std::uint32_t i) { return store.links(i).right[v]; }

// The strict total order of view v: its comparator, then the entry number
// for entries that compare equal (two entries without a comparable name
// may agree in every field).
bool before(int v, const EntryRef& ra, std::uint32_t a, std::uint32_t b) {
  int c = kOrder[v](ra, store.ref(b));
  return c != 0 ? c < 0 : a < b;
}

// Splits subtree t into the entries before k (*l) and the others (*r).
void split(int v, std::uint32_t t, const EntryRef& rk, std::uint32_t k, std::uint32_t* l, std::uint32_t* r) {
  while (t != kNoEntry) {
    if (before(v, rk, k, t)) {
      *r = t;
      r = &left(v, t);
      t = *r;
    } else {
      *l = t;
      l = &right(v, t);
      t = *l;
    }
  }
  *l = kNoEntry;
  *r = kNoEntry;
}

// Joins subtrees a and b, every entry of a before every entry of b.
std::uint32_t merge(int v, std::uint32_t a, std::uint32_t b) {
  std::uint32_t top = kNoEntry;
  std::uint32_t* at = &top;
  while (a != kNoEntry && b != kNoEntry) {
    if (priority(a) > priority(b)) {
      *at = a;
      at = &right(v, a);
      a = *at;
    } else {
      *at = b;
      at = &left(v, b);
      b = *at;
    }
  }
  *at = a != kNoEntry ? a : b;
  return top;
}

void insert(int v, std::uint32_t n) {
  EntryRef rn = store.ref(n);
  std::uint32_t pn = priority(n);
  std::uint32_t* at = &root[v];
  while (*at != kNoEntry && priority(*at) >= pn) at = before(v, rn, n, *at) ? &left(v, *at) : &right(v, *at);
  std::uint32_t below = *at;
  split(v, below, rn, n, &left(v, n), &right(v, n));
  *at = n;
}

// Entry n must be in the view, with the fields it was inserted with.
void erase(int v, std::uint32_t n) {
  EntryRef rn = store.ref(n);
  std::uint32_t* at = &root[v];
  while (*at != n && *at != kNoEntry) at = before(v, rn, n, *at) ? &left(v, *at) : &right(v, *at);
  if (*at == kNoEntry) return;
  *at = merge(v, left(v, n), right(v, n));
}

// The first entry of view v, in its order, whose leading key is key's and
// whose database is key's; kNoEntry when none.
std::uint32_t find_first(int v, std::uint32_t t, const EntryRef& key) {
  while (t != kNoEntry) {
    int c = kLeading[v](store.ref(t), key);
    if (c < 0) {
      t = right(v, t);
    } else if (c > 0) {
      t = left(v, t);
    } else {
      std::uint32_t earlier = find_first(v, left(v, t), key);
      if (earlier != kNoEntry) return earlier;
      if (same_database(store.ref(t), key)) return t;
      t = right(v, t);
    }
  }
  return kNoEntry;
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
  for (int v = 0; v < kViews; ++v) insert(v, i);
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
  for (int v = 0; v < kViews; ++v) insert(v, i);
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
  root[kByConnection] = root[kBySession] = kNoEntry;
  newest = oldest = kNoEntry;
  xcachesizeinelements = 0;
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
      std::uint32_t f1 = find_first(kByConnection, root[kByConnection], key);
      if (f1 != kNoEntry) {
        if (store.audsid(f1) != e.audsid)
          replace(f1, e);
        else
          confirm(f1);
        return;
      }
      // The same session reached over another connection: the session now
      // belongs to the new connection alone.
      std::uint32_t f2 = find_first(kBySession, root[kBySession], key);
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
  std::uint32_t i = find_first(kBySession, root[kBySession], ref_of(key));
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
  std::uint32_t i = find_first(kByConnection, root[kByConnection], ref_of(key));
  if (i == kNoEntry) return false;
  if (out != nullptr) store.load(i, out);
  return true;
}

bool find_by_session(const XcacheEntry& key, XcacheEntry* out) {
  XcacheReadLock hold;
  if (!usable) return false;
  std::uint32_t i = find_first(kBySession, root[kBySession], ref_of(key));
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
    // In-order walk: every entry once, each after the one before it, no
    // child above its parent's priority.
    std::vector<bool> seen(store.slots(), false);
    std::vector<std::uint32_t> stack;
    std::uint32_t t = root[v];
    std::uint32_t prev = kNoEntry;
    std::size_t n = 0;
    while (t != kNoEntry || !stack.empty()) {
      for (; t != kNoEntry; t = left(v, t)) {
        if (!store.in_use(t) || seen[t]) return "a view does not hold every entry once";
        seen[t] = true;
        for (std::uint32_t c : {left(v, t), right(v, t)})
          if (c != kNoEntry && c < store.slots() && priority(c) > priority(t))
            return "a view is out of heap order";
        stack.push_back(t);
      }
      t = stack.back();
      stack.pop_back();
      if (prev != kNoEntry && !before(v, store.ref(prev), prev, t))
        return v == kByConnection ? "xcache1 out of order" : "xcache2 out of order";
      prev = t;
      ++n;
      t = right(v, t);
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
