/* Cancellable stretches of the worker thread. */
#include "dorvat/cancel_window.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

void cw_thread_init(void) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, NULL);
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, NULL);
}

/* pthread_setcancelstate is one of the few calls that are safe under
 * asynchronous cancellation; a cancellation already pending is acted on
 * when it is enabled. */
void cw_enter(void) { pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, NULL); }
void cw_leave(void) { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, NULL); }
void cw_disable(void) { cw_leave(); }

ssize_t cw_read(int fd, void* buf, size_t len) {
  ssize_t n;
  cw_enter();
  do {
    n = read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  cw_leave();
  return n;
}

int cw_wait_readable(int fd) {
  struct pollfd p;
  int rc;
  p.fd = fd;
  p.events = POLLIN;
  p.revents = 0;
  cw_enter();
  do {
    rc = poll(&p, 1, -1);
  } while (rc < 0 && errno == EINTR);
  cw_leave();
  return rc > 0 ? 1 : 0;
}

void cw_block_forever(void) {
  cw_enter();
  for (;;) pause();
}
