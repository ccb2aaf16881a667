/* The walk of one process's open-file directory (/proc/<pid>/fd): the
 * first descriptor, in directory order, that is a socket found in the
 * sorted socket table.
 *
 * Each entry costs one readlinkat() relative to the open directory: the
 * link text of a socket descriptor is "socket:[<inode>]", so neither the
 * full path nor the file behind the descriptor is looked up. The walk is
 * one cancellable stretch (cancel_window.h): it only reads the directory,
 * the links and the table, and writes nothing but its result.
 *
 * Worker thread only (tests: the calling thread). */
#ifndef DORVAT_XTIER_FD_WALK_H
#define DORVAT_XTIER_FD_WALK_H

#include <stddef.h>
#include <stdint.h>

#include "dorvat/xtier/net_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of directory entries read per call. */
#define FD_WALK_DENTS 32768

/* Walks the directory open at dirfd and returns the remote port of the
 * table entry of the first socket descriptor whose inode is in
 * table[0..n) (sorted by inode), 0 when there is none. dents is caller
 * scratch of FD_WALK_DENTS bytes. */
uint32_t fd_walk_first_port(int dirfd, const struct NetEntry* table, size_t n, char* dents);

/* The inode of a descriptor link text of len bytes ("socket:[123]");
 * 0 when the text is not a socket's. */
uint32_t fd_link_socket_inode(const char* text, size_t len);

#ifdef __cplusplus
}
#endif

#endif
