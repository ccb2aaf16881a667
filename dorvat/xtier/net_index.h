// The sorted view of the socket table: entries ordered by inode, so that
// each socket found in a process's file list costs one binary search
// (net_find in net_entry.h, C so the descriptor walk can use it).
//
// Any thread, on a table it owns.
#pragma once

#include <cstddef>

#include "dorvat/xtier/net_entry.h"

namespace dorvat {

// Sorts table[0..n) by inode, ascending as unsigned 32-bit numbers.
void sort_by_inode(NetEntry* table, std::size_t n);

}  // namespace dorvat
