/* Kernel datagrams of a socket-diagnostics netlink socket. */
#include "dorvat/xtier/diag_recv.h"

#include <errno.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include "dorvat/cancel_window.h"

/* Loops until a datagram arrives from port id 0, the kernel's, or an error other than EINTR. */
ssize_t diag_recv(int fd, void* buf, size_t len) {
  ssize_t n;
  cw_enter();
  for (;;) {
    struct sockaddr_nl from;
    socklen_t from_len = sizeof from;
    /* MSG_TRUNC returns the datagram's full length even past len, which the later size test needs. */
    n = recvfrom(fd, buf, len, MSG_TRUNC, (struct sockaddr*)&from, &from_len);
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0 && (from_len < sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0)) continue;
    break;
  }
  cw_leave();
  if (n > (ssize_t)len) {
    errno = EMSGSIZE;
    return -1;
  }
  return n;
}
