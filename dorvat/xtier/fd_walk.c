/* Walk of a process's open-file directory. */
#define _GNU_SOURCE
#include "dorvat/xtier/fd_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "dorvat/cancel_window.h"

/* Finds the port of a process's first known socket: fd_walk_first_port() reads directory entries
   in batches, turns each link text into an inode with fd_link_socket_inode() and looks that up
   with net_find(). Inode 0 stands for "not a socket", so it is never searched for. */
uint32_t fd_link_socket_inode(const char* text, size_t len) {
  static const char prefix[] = "socket:[";
  const size_t plen = sizeof prefix - 1;
  uint64_t v = 0;
  size_t i;
  /* At least one digit is required: "socket:[]" has 9 characters, plen + 1, and is rejected. */
  if (len <= plen + 1 || memcmp(text, prefix, plen) != 0 || text[len - 1] != ']') return 0;
  for (i = plen; i < len - 1; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (uint64_t)(text[i] - '0');
    /* Testing after each digit keeps v far below 64-bit overflow. */
    if (v > UINT32_MAX) return 0;
  }
  return (uint32_t)v;
}

uint32_t fd_walk_first_port(int dirfd, const struct NetEntry* table, size_t n, char* dents) {
  uint32_t port = 0;
  int found = 0;
  cw_enter();
  while (!found) {
    ssize_t got = getdents64(dirfd, dents, FD_WALK_DENTS);
    ssize_t off = 0;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    while (off < got && !found) {
      const struct dirent64* d = (const struct dirent64*)(dents + off);
      char link[64];
      ssize_t len;
      /* Advance before the skip below, or a skipped entry would be read forever. */
      off += d->d_reclen;
      if (d->d_name[0] == '.') continue; /* "." and ".." */
      len = readlinkat(dirfd, d->d_name, link, sizeof link);
      if (len > 0) {
        uint32_t inode = fd_link_socket_inode(link, (size_t)len);
        const struct NetEntry* e = inode != 0 ? net_find(table, n, inode) : NULL;
        if (e != NULL) {
          port = e->port;
          found = 1;
        }
      }
    }
  }
  cw_leave();
  return port;
}

int fd_walk_seen_find(const struct FdWalkSeen* seen, const struct NetEntry* table, size_t n, uint32_t* port) {
  size_t i;
  *port = 0;
  for (i = 0; i < seen->count; ++i) {
    const struct NetEntry* e = net_find(table, n, seen->inodes[i]);
    if (e != NULL) {
      *port = e->port;
      return 1;
    }
  }
  return 0;
}

enum FdWalkEnd fd_walk_early(int dirfd, const struct FdWalkTable* table, struct FdWalkSeen* seen, char* dents,
                             uint32_t* port) {
  int ready = 0;
  int found = 0;
  int overflow = 0;
  *port = 0;
  cw_enter();
  while (!found && !overflow) {
    ssize_t got = getdents64(dirfd, dents, FD_WALK_DENTS);
    ssize_t off = 0;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    while (off < got && !found && !overflow) {
      const struct dirent64* d = (const struct dirent64*)(dents + off);
      char link[64];
      ssize_t len;
      uint32_t inode;
      off += d->d_reclen;
      if (d->d_name[0] == '.') continue; /* "." and ".." */
      len = readlinkat(dirfd, d->d_name, link, sizeof link);
      inode = len > 0 ? fd_link_socket_inode(link, (size_t)len) : 0;
      if (inode == 0) continue;
      if (!ready && __atomic_load_n(&table->ready, __ATOMIC_ACQUIRE)) {
        /* The sockets met so far come first in directory order. */
        ready = 1;
        found = fd_walk_seen_find(seen, table->entries, table->n, port);
        if (found) break;
      }
      if (ready) {
        const struct NetEntry* e = net_find(table->entries, table->n, inode);
        if (e != NULL) {
          *port = e->port;
          found = 1;
        }
      } else if (seen->count < seen->cap) {
        seen->inodes[seen->count++] = inode;
      } else {
        overflow = 1;
      }
    }
  }
  cw_leave();
  if (found) return FD_WALK_RESOLVED;
  if (overflow) return FD_WALK_OVERFLOW;
  return ready ? FD_WALK_RESOLVED : FD_WALK_PENDING;
}
