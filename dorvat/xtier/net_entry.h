/* One entry of the socket table of a cross-tier request, and the binary
 * search of its sorted view. C, so the descriptor walk can search the
 * table inside a cancellable stretch (cancel_window.h). */
#ifndef DORVAT_XTIER_NET_ENTRY_H
#define DORVAT_XTIER_NET_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct NetEntry {
  uint32_t inode;  /* socket inode */
  uint32_t port;   /* remote (client-side) port */
};

/* The entry with this inode in table[0..n), which is sorted by inode
 * ascending; NULL when there is none. Reads only. */
static inline const struct NetEntry* net_find(const struct NetEntry* table, size_t n, uint32_t inode) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (table[mid].inode < inode)
      lo = mid + 1;
    else if (table[mid].inode > inode)
      hi = mid;
    else
      return &table[mid];
  }
  return NULL;
}

#ifdef __cplusplus
}
#endif

#endif
