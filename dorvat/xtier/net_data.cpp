// Storage of the socket table and its sort by inode.
#include "dorvat/xtier/net_data.h"

#include <algorithm>
#include <cstdlib>

namespace dorvat {

// Stores the socket table in one malloc'ed array that doubles when full. net_data_ensure() must
// succeed before net_data_make_room(), because an absent table has capacity 0, which doubles to 0
// and counts as a failure.
NetEntry* NetData = nullptr;
std::size_t maxnetsize = 0;
std::size_t totalnet = 0;

bool net_data_ensure() {
  if (NetData != nullptr) return true;
  NetData = static_cast<NetEntry*>(std::malloc(kNetDataInitial * sizeof(NetEntry)));
  if (NetData == nullptr) return false;
  maxnetsize = kNetDataInitial;
  return true;
}

bool net_data_make_room() {
  if (totalnet == maxnetsize) {
    std::size_t grown = maxnetsize * 2;
    void* p = grown > maxnetsize ? std::realloc(NetData, grown * sizeof(NetEntry)) : nullptr;
    if (p == nullptr) {
      // A failed realloc leaves the old block allocated, so it is freed here.
      std::free(NetData);
      NetData = nullptr;
      maxnetsize = 0;
      totalnet = 0;
      return false;
    }
    NetData = static_cast<NetEntry*>(p);
    maxnetsize = grown;
  }
  return true;
}

void sort_by_inode(NetEntry* table, std::size_t n) {
  std::sort(table, table + n, [](const NetEntry& a, const NetEntry& b) { return a.inode < b.inode; });
}

}  // namespace dorvat
