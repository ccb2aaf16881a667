// NetData: the socket table of one cross-tier request (inode and remote
// port of every connection that matched), kept with its grown capacity
// for the life of the process. Its sorted view is net_index.h.
//
// Worker thread only (tests: the calling thread). Updated only outside
// the cancellable stretches, so a cancelled worker leaves it whole.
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

}  // namespace dorvat
