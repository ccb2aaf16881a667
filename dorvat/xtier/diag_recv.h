/* Receiving the kernel's answers on a socket-diagnostics netlink socket,
 * as one cancellable stretch (cancel_window.h): it waits for the kernel
 * and writes nothing but the caller's buffer.
 *
 * Worker thread only (tests: the calling thread). */
#ifndef DORVAT_XTIER_DIAG_RECV_H
#define DORVAT_XTIER_DIAG_RECV_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives the next datagram the kernel sent to fd into buf (len bytes),
 * retried on EINTR. Datagrams from any other sender (another process can
 * address a netlink socket too) are dropped unread. Returns its length,
 * or -1 with errno set; EMSGSIZE when it did not fit. */
ssize_t diag_recv(int fd, void* buf, size_t len);

#ifdef __cplusplus
}
#endif

#endif
