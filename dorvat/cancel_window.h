/* Cancellable stretches of the worker thread.
 *
 * A worker that overruns the request time-out is cancelled asynchronously
 * (worker.h). Asynchronous cancellation may stop a thread at any
 * instruction, so the worker runs with cancellation disabled and enables
 * it only inside the functions below: stretches that wait for the kernel
 * (pipe waits, /proc reads, the descriptor walk) and touch no allocator,
 * no lock and no shared table. A request stuck in the kernel is therefore
 * ended within the time-out, and a cancelled worker never leaves the
 * allocator, NetData or pagebuf half-updated.
 *
 * They are C so that their frames carry no exception tables: the forced
 * unwind of a cancellation passes them without meeting a C++ frame that
 * would have to terminate. For the same reason the C++ frames that call
 * them are never noexcept and hold no objects with destructors.
 *
 * Worker thread only, after cw_thread_init().
 */
#ifndef DORVAT_CANCEL_WINDOW_H
#define DORVAT_CANCEL_WINDOW_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Asynchronous cancellation type, cancellation disabled. */
void cw_thread_init(void);

/* Disables cancellation again, e.g. after the fault handler jumped out of
 * a stretch. */
void cw_disable(void);

/* read(2) inside a cancellable stretch, retried on EINTR. */
ssize_t cw_read(int fd, void* buf, size_t len);

/* Waits without limit until fd is readable; cancellable. 1 when
 * readable, 0 when poll failed (errno set). */
int cw_wait_readable(int fd);

/* Waits for ever; cancellable. For the test requests only. */
void cw_block_forever(void);

/* Internal to the stretches: enable and disable cancellation. */
void cw_enter(void);
void cw_leave(void);

#ifdef __cplusplus
}
#endif

#endif
