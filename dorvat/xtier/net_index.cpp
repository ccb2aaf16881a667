// Sorting the socket table by inode.
#include "dorvat/xtier/net_index.h"

#include <algorithm>

namespace dorvat {

void sort_by_inode(NetEntry* table, std::size_t n) {
  std::sort(table, table + n, [](const NetEntry& a, const NetEntry& b) { return a.inode < b.inode; });
}

}  // namespace dorvat
