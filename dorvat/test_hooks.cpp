// Test-only requests of the worker.
#include "dorvat/test_hooks.h"

#include <sys/mman.h>

#include <cstring>
#include <thread>

#include "dorvat/cancel_window.h"
#include "dorvat/process_data.h"
#include "base/bounded_text.h"

namespace dorvat {

bool run_test_hook(const char* name) {
  if (std::strcmp(name, "testhook_block") == 0) {
    velmira::copy_text(pagebuf, kPageBufSize, "partial ");
    cw_block_forever();
  }
  if (std::strcmp(name, "testhook_fault") == 0) {
    // A real fault, not one a sanitizer would report first: a write to a
    // page without access.
    static void* guard = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    velmira::copy_text(pagebuf, kPageBufSize, "partial ");
    *static_cast<volatile char*>(guard) = 1;
    return true;
  }
  if (std::strcmp(name, "testhook_large") == 0) {
    // An answer that fills pagebuf but for the terminator's room.
    constexpr std::size_t kLen = kPageBufSize - 16;
    for (std::size_t i = 0; i < kLen; ++i) pagebuf[i] = static_cast<char>('a' + i % 26);
    pagebuf[kLen] = '\0';
    return true;
  }
  if (std::strcmp(name, "testhook_race") == 0) {
    // Two threads write one int without a lock: ThreadSanitizer builds
    // report it, which the tests' harness must turn into a failure.
    static int shared = 0;
    auto bump = [] {
      for (int i = 0; i < 1000; ++i) *static_cast<volatile int*>(&shared) = i;
    };
    std::thread a(bump), b(bump);
    a.join();
    b.join();
    velmira::copy_text(pagebuf, kPageBufSize, "raced");
    return true;
  }
  return false;
}

}  // namespace dorvat
