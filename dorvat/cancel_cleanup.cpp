// Clearing the sanitizer's stack marks of a cancelled thread.
#include "dorvat/cancel_cleanup.h"

#include <pthread.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace dorvat {

#if defined(__SANITIZE_ADDRESS__)
namespace {
// Remembers where the calling thread's stack ends, so that the cleanup handler can unpoison
// everything between there and its own frame. The address is thread-local, so each thread has to
// record its own.
thread_local char* t_stack_low = nullptr;
}

void note_stack_low() {
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  // On failure low stays null, which makes clear_stack_marks do nothing.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
  }
  t_stack_low = static_cast<char*>(low);
}

void clear_stack_marks(void*) {
  // The stack grows downwards, so the abandoned frames lie below this one.
  char* here = static_cast<char*>(__builtin_frame_address(0));
  if (t_stack_low != nullptr && here > t_stack_low)
    __asan_unpoison_memory_region(t_stack_low, static_cast<std::size_t>(here - t_stack_low));
}
#else
void note_stack_low() {}
void clear_stack_marks(void*) {}
#endif

}  // namespace dorvat
