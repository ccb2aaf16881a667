// The worker thread of the DB agent and its hand-over with the main
// thread.
//
// DESIGN
// The main thread owns the console link and never executes a request:
// a request that hangs in the kernel or faults must not take the link
// down with it. One long-lived worker executes requests; two pipes carry
// fixed 20-byte tokens between the two threads:
//  - pipe_fd_PP (parent to child) carries "From Parent to Child": "buf
//    holds a request, the link is yours". The worker blocks on it while
//    idle, so waking it costs one write and no thread creation.
//  - pipe_fd_CH (child to parent) carries "From Child to Parent": "the
//    answer has gone out, buf and the link are yours again". The main
//    thread waits on it with the request time-out, which a pipe gives for
//    free through poll, together with the ordering of buf between the two
//    threads.
//  Fixed tokens let each side tell a proper hand-over from stray bytes.
// A fault inside a request is turned into an error answer: the fault
// handler returns the worker to its restart point, which sends the answer
// and the token outside the signal's context. A request that overruns the time-out is answered
// "Request TIMED OUT" by the main thread after it has cancelled and
// joined the worker; a new worker takes over. Cancellation is
// asynchronous but enabled only inside the stretches of cancel_window.h,
// so the allocator, NetData and pagebuf are never left half-updated; what
// a cancelled request still held (worker_scratch.h) is released by the
// main thread, the worker's walk helpers (xtier/walk_crew.h) are
// cancelled and joined the same way, the pipes are emptied of late tokens
// and the fault handler is removed before the next request. The time-out
// answer is sent only after the join, so it never interleaves with bytes
// of the worker on the link.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace dorvat {

constexpr std::size_t kTokenLen = 20;
extern const char kParentToChild[];  // "From Parent to Child", sent without NUL
extern const char kChildToParent[];  // "From Child to Parent", sent without NUL

extern int pipe_fd_PP[2];
extern int pipe_fd_CH[2];

// Set by the main thread before each hand-over; cleared once the request
// has been answered (by the worker, the fault handler or the time-out).
extern std::atomic<int> request_pending;

// The process id, recorded by the worker when it starts; 0 while no
// worker runs.
extern std::atomic<int> ch_pid;

// Request time-out in seconds; 0 means 5,000 seconds.
extern int request_timeout;

// Creates the two pipes. False after printing "YOL Agent: INTERNAL ERROR
// Unable to create internal communication pipe\n" and the system error.
bool yol_create_pipes();

// Starts a worker unless one runs. Prints "YOL AGENT Internal Error :
// 2000 \n" when the thread cannot be created. Main thread.
void yol_create_child_thread(pthread_t* handle);

// True when a worker thread exists.
bool worker_exists();

// Writes the parent token; 1 when all 20 bytes were written.
int yol_signal_child_to_process();

// Waits for the child token: 1 for the proper token, -1 for a wrong one,
// 0 when the time-out passed.
int yol_wait_for_child_reponse(int seconds);

// Cancels and joins the worker and its walk helpers, releases what its
// request held, and answers "Request TIMED OUT" and 0x1F for a request
// still pending. Main thread.
void yol_terminate_child_thread();

// Hands the request in buf to the worker and waits for it under the
// request time-out; after a time-out a new worker is started. Main thread.
void hand_over_request();

// The worker's body.
void* yol_child_thread(void* arg);

}  // namespace dorvat
