// NetData: the socket table of one cross-tier request (inode and remote
// port of every connection that matched), kept with its grown capacity
// for the life of the process, and its sorted view: entries ordered by
// inode, so that each socket found in a process's file list costs one
// binary search (net_find in net_entry.h, C so the descriptor walk can
// use it). The entries come from the text tables (proc_net.h) or the
// kernel's socket diagnostics (tcp_diag.h).
//
// NetData: worker thread only (tests: the calling thread), updated only
// outside the cancellable stretches, so a cancelled worker leaves it
// whole. sort_by_inode: any thread, on a table it owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dorvat/xtier/net_entry.h"

namespace dorvat {

constexpr std::size_t kNetDataInitial = 128;

extern NetEntry* NetData;     // null until the first request, or after a failed growth
extern std::size_t maxnetsize;
extern std::size_t totalnet;

// Allocates the table of kNetDataInitial entries when it does not exist.
// False when that allocation fails.
bool net_data_ensure();

// Makes room for one more entry, doubling the capacity when the table is
// full. False when the table cannot grow: it is then freed (the next
// request allocates it anew) and totalnet is 0.
bool net_data_make_room();

// Appends one entry; net_data_make_room() must have succeeded before.
inline void net_data_push(std::uint32_t inode, std::uint32_t port) { NetData[totalnet++] = NetEntry{inode, port}; }

// Sorts table[0..n) by inode, ascending as unsigned 32-bit numbers.
void sort_by_inode(NetEntry* table, std::size_t n);

}  // namespace dorvat
