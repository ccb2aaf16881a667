// The fault handler of the worker: a segmentation fault or bus error
// while a request runs becomes an error answer, and the worker goes back
// to its restart point instead of taking the process down.
//
// The handler is process-wide but installed only around one request
// (set_yol_handler before process_data, reset_yol_handler after), and it
// acts only on a fault of the worker thread; a fault of any other thread
// gets the action that was in force before.
#pragma once

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>

namespace dorvat {

// The worker's restart point, with its signal mask.
extern sigjmp_buf sig_jump;

// The worker thread whose faults are handled.
extern std::atomic<pthread_t> fault_thread;

// Fixed reference point of the diagnostic code: the faulting
// instruction's address minus this function's address.
extern "C" void marker_address();

// Prepares the two fault actions (handler sig_handler, SA_RESTART and
// SA_SIGINFO, every signal blocked while it runs). Once, at set-up.
void prepare_fault_actions();

// Installs the fault action for SIGSEGV and SIGBUS unless it is in force,
// saving the actions it replaces.
void set_yol_handler();

// Puts the saved actions back where the fault action is in force.
void reset_yol_handler();

// Records the fault's diagnostic code and jumps to sig_jump, where the
// worker calls finish_fault.
void sig_handler(int sig, siginfo_t* info, void* context);

// After a jump from sig_handler (nothing otherwise), on the worker with
// cancellation disabled: answers the pending request with the partial
// answer and "Unable to complete Request Error Code 0x%08x, %d, Try
// Again" and 0x1F, and releases the main thread with the "done" token.
void finish_fault();

}  // namespace dorvat
