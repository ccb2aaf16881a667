// The two sorted views over the cache's storage, and the update rules.
//
// Each view is an array of entry numbers kept in order by inserting and
// moving single numbers, so that an insert costs one binary search and one
// move of numbers, not a sort of every entry.
#include "velmira/xtier/xcache.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "velmira/common/console_messages.h"
#include "velmira/xtier/xcache_lock.h"
#include "velmira/xtier/xcache_store.h"

namespace velmira::xtier {
namespace {

using View = std::vector<std::uint32_t>;
using Order = int (*)(const EntryRef&, const EntryRef&);

// All guarded by the cache lock.
XcacheStore store;
View xcache1;  // by url_clhost_clport
View xcache2;  // by url_instid_sid
std::size_t xcachesizeinelements = 0;
std::size_t xcachemaxelements = 0;
bool usable = false;
std::size_t growth_limit = 0;

bool reserve_view(View& v, std::size_t n) {
  if (growth_limit != 0 && n > growth_limit) return false;
  try {
    v.reserve(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// First entry of view whose leading key equals key's and whose database is
// key's; -1 when none.
long find_in(const View& view, const EntryRef& key, Order leading) {
  auto it = std::lower_bound(view.begin(), view.end(), key,
                             [leading](std::uint32_t i, const EntryRef& k) {
                               return leading(store.ref(i), k) < 0;
                             });
  for (; it != view.end() && leading(store.ref(*it), key) == 0; ++it) {
    if (same_database(store.ref(*it), key)) return static_cast<long>(*it);
  }
  return -1;
}

// Position of entry i in view, found by its current content.
View::iterator position_of(View& view, std::uint32_t i, Order order) {
  EntryRef r = store.ref(i);
  auto less = [order](std::uint32_t a, const EntryRef& k) { return order(store.ref(a), k) < 0; };
  auto it = std::lower_bound(view.begin(), view.end(), r, less);
  while (it != view.end() && *it != i) ++it;
  return it;
}

void place(View& view, std::uint32_t i, Order order) {
  EntryRef r = store.ref(i);
  auto it = std::upper_bound(view.begin(), view.end(), r,
                             [order](const EntryRef& k, std::uint32_t b) {
                               return order(k, store.ref(b)) < 0;
                             });
  view.insert(it, i);  // capacity is reserved: no allocation
}

// Overwrites entry i with e and moves it to its new place in both views.
void replace(std::uint32_t i, const XcacheEntry& e) {
  auto p1 = position_of(xcache1, i, url_clhost_clport);
  auto p2 = position_of(xcache2, i, url_instid_sid);
  store.overwrite(i, e);  // may throw before anything changed
  xcache1.erase(p1);
  xcache2.erase(p2);
  place(xcache1, i, url_clhost_clport);
  place(xcache2, i, url_instid_sid);
}

// Grows both views and the storage to four times the capacity. On failure
// the capacity becomes the count, so that the entry at hand is dropped.
void doublexcache() {
  std::size_t target = xcachemaxelements * 4;
  errno = 0;
  if (!reserve_view(xcache1, target) || !store.reserve(target)) {
    if (errno == 0) errno = ENOMEM;
    cons_perror("Unable to grow Cache1 to %zu", target);
    xcachemaxelements = xcachesizeinelements;
    return;
  }
  if (!reserve_view(xcache2, target)) {
    if (errno == 0) errno = ENOMEM;
    cons_perror("Unable to grow Cache2 to %zu", target);
    xcachemaxelements = xcachesizeinelements;
    return;
  }
  xcachemaxelements = target;
  cons_log(3, "Cache1 increased to %zu elements\n", target);
  cons_log(3, "Cache2 increased to %zu elements\n", target);
}

}  // namespace

void init_cache() {
  XcacheWriteLock hold;
  store.clear();
  View().swap(xcache1);
  View().swap(xcache2);
  xcachesizeinelements = 0;
  xcachemaxelements = 0;
  usable = false;
  errno = 0;
  if (!reserve_view(xcache1, kInitialCacheElements) || !store.reserve(kInitialCacheElements)) {
    if (errno == 0) errno = ENOMEM;
    cons_perror("Unable to allocate memory for Cache1");
    View().swap(xcache1);
    store.clear();
    return;
  }
  if (!reserve_view(xcache2, kInitialCacheElements)) {
    if (errno == 0) errno = ENOMEM;
    cons_perror("Unable to allocate memory for Cache2");
    View().swap(xcache1);
    store.clear();
    return;
  }
  xcachemaxelements = kInitialCacheElements;
  usable = true;
}

void insert_cache(const XcacheEntry& e) {
  cons_xtier_log(5, "Inserting in xtier cache [%u] [%u]\n", e.instid, e.sid);
  XcacheWriteLock hold;
  if (!usable) return;
  if (xcachesizeinelements == xcachemaxelements) doublexcache();
  if (xcachemaxelements == xcachesizeinelements) return;
  EntryRef key = ref_of(e);
  try {
    if (xcachesizeinelements > 0) {
      long f1 = find_in(xcache1, key, compare_clhost_clport);
      if (f1 >= 0) {
        if (store.ref(static_cast<std::uint32_t>(f1)).audsid != e.audsid)
          replace(static_cast<std::uint32_t>(f1), e);
        return;
      }
      // The same session reached over another connection: the session now
      // belongs to the new connection alone.
      long f2 = find_in(xcache2, key, compare_instid_sid);
      if (f2 >= 0) {
        replace(static_cast<std::uint32_t>(f2), e);
        return;
      }
    }
    std::uint32_t i = store.add(e);
    place(xcache1, i, url_clhost_clport);
    place(xcache2, i, url_instid_sid);
    ++xcachesizeinelements;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    cons_perror("Unable to store xtier cache entry [%u] [%u]", e.instid, e.sid);
  }
}

bool find_by_connection(const XcacheEntry& key, XcacheEntry* out) {
  XcacheReadLock hold;
  if (!usable) return false;
  long i = find_in(xcache1, ref_of(key), compare_clhost_clport);
  if (i < 0) return false;
  if (out != nullptr) store.load(static_cast<std::uint32_t>(i), out);
  return true;
}

bool find_by_session(const XcacheEntry& key, XcacheEntry* out) {
  XcacheReadLock hold;
  if (!usable) return false;
  long i = find_in(xcache2, ref_of(key), compare_instid_sid);
  if (i < 0) return false;
  if (out != nullptr) store.load(static_cast<std::uint32_t>(i), out);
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

const char* check_xcache_invariants() {
  XcacheReadLock hold;
  if (xcache1.size() != xcachesizeinelements || xcache2.size() != xcachesizeinelements ||
      store.size() != xcachesizeinelements)
    return "views and storage differ in size";
  for (const View* v : {&xcache1, &xcache2}) {
    std::vector<bool> seen(xcachesizeinelements, false);
    for (std::uint32_t i : *v) {
      if (i >= xcachesizeinelements || seen[i]) return "a view does not hold every entry once";
      seen[i] = true;
    }
  }
  for (std::size_t k = 1; k < xcachesizeinelements; ++k) {
    if (url_clhost_clport(store.ref(xcache1[k - 1]), store.ref(xcache1[k])) > 0)
      return "xcache1 out of order";
    if (url_instid_sid(store.ref(xcache2[k - 1]), store.ref(xcache2[k])) > 0)
      return "xcache2 out of order";
  }
  return nullptr;
}

void set_xcache_growth_limit(std::size_t max_elements) {
  XcacheWriteLock hold;
  growth_limit = max_elements;
}

}  // namespace velmira::xtier
