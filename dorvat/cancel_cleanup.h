// Clean exit of a thread that is cancelled asynchronously inside a
// cancellable stretch (cancel_window.h). Under the address sanitizer a
// cancellation unwinds the thread's frames without their epilogues, and
// the sanitizer's marks of their locals would stay behind for the
// thread's exit code, which runs on the same stack; the cleanup handler
// clears them. Without the sanitizer both calls do nothing.
//
// Usage, in the thread's body, before its first stretch:
//   note_stack_low();
//   pthread_cleanup_push(clear_stack_marks, nullptr);
#pragma once

namespace dorvat {

// Records the lowest address of the calling thread's stack.
void note_stack_low();

// Cleanup handler: clears the marks below the calling frame.
void clear_stack_marks(void*);

}  // namespace dorvat
