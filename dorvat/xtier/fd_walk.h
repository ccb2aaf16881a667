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

/* The sorted socket table as the walk helpers see it while it is being
 * built: entries and n are valid once ready is non-zero. The worker
 * writes entries and n, then sets ready with release order; walks read
 * ready with acquire order. */
struct FdWalkTable {
  const struct NetEntry* entries;
  size_t n;
  int ready;
};

/* Socket inodes a walk met before the table was ready, in directory
 * order: inodes[0..count) of room for cap. */
struct FdWalkSeen {
  uint32_t* inodes;
  size_t cap;
  size_t count;
};

enum FdWalkEnd {
  FD_WALK_RESOLVED, /* *port is the answer (0: no socket of the table) */
  FD_WALK_PENDING,  /* the directory ended before the table was ready:
                     * the answer is the first of seen found in it */
  FD_WALK_OVERFLOW  /* seen filled up before the table was ready: the
                     * directory must be walked again once it is */
};

/* Walks the directory open at dirfd while the table may still be built:
 * until the table is ready, socket inodes are kept in seen; once it is,
 * the kept ones are looked up first, in order, then each further socket,
 * up to the first hit. The answer is the same as fd_walk_first_port's on
 * the finished table. dents is caller scratch of FD_WALK_DENTS bytes. */
enum FdWalkEnd fd_walk_early(int dirfd, const struct FdWalkTable* table, struct FdWalkSeen* seen, char* dents,
                             uint32_t* port);

/* Whether one of seen's inodes is in table[0..n); *port becomes the
 * remote port of the first one, 0 when none is. */
int fd_walk_seen_find(const struct FdWalkSeen* seen, const struct NetEntry* table, size_t n, uint32_t* port);

/* The inode of a descriptor link text of len bytes ("socket:[123]");
 * 0 when the text is not a socket's. */
uint32_t fd_link_socket_inode(const char* text, size_t len);

#ifdef __cplusplus
}
#endif

#endif
