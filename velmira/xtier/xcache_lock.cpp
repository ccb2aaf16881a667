// The cache lock: a reader-writer lock with one counter per reader slot.
//
// DESIGN. A lookup takes the lock around one search of a microsecond or
// so; with one shared lock word every reader would write the same cache
// line twice per lookup, and that line, not the search, would bound the
// lookups of many threads. So each thread counts itself in a slot of its
// own (a cache line apart from the others) and only reads the writer flag.
// A writer raises the flag, then waits until every slot is empty. Readers
// that find the flag raised leave their slot and wait.
//
// Fairness. A waiting writer keeps new readers out, so a stream of lookups
// never starves inserts. In turn, readers that a writer kept out go first
// after it: the next writer lets them enter before it raises the flag. It
// waits for them only a short while (kReaderGrace), so that a kept-out
// reader the scheduler has not run yet cannot hold writers back; readers
// that are running get in well within it, since they spin.
//
// Waits. A writer holds the lock for microseconds, so kept-out readers
// spin for a while (kReaderSpin) before they block on the writer flag (a
// futex wait through std::atomic::wait), and a writer waiting for readers
// to leave spins, then yields. No wait sleeps for a fixed time.
#include "velmira/xtier/xcache_lock.h"

#include <atomic>
#include <chrono>

#include "base/mutex.h"
#include "base/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velmira::xtier {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReaderSlots = 64;
constexpr int kSpinsBeforeYield = 64;
constexpr auto kReaderSpin = std::chrono::microseconds(200);
constexpr auto kReaderGrace = std::chrono::microseconds(2);

struct alignas(64) ReaderSlot {
  std::atomic<int> readers{0};
};

ReaderSlot slots[kReaderSlots];
alignas(64) std::atomic<int> writer_flag{0};      // 1 while a writer holds the lock or waits for readers
alignas(64) std::atomic<int> waiting_readers{0};  // readers kept out by a writer
std::atomic<int> sleeping_readers{0};             // of those, blocked in the futex wait
Mutex writer_turn;                                // one writer at a time

ReaderSlot& my_slot() {
  static std::atomic<unsigned> next{0};
  thread_local ReaderSlot& slot = slots[next.fetch_add(1) % kReaderSlots];
  return slot;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  platform::yield_cpu();
#endif
}

// Spins, then yields: the wait of a writer for readers to leave.
void back_off(int* spins) {
  if (++*spins < kSpinsBeforeYield) {
    cpu_relax();
  } else {
    platform::yield_cpu();
  }
}

// Returns once no writer holds the flag: spins for kReaderSpin, then
// blocks on the flag.
void wait_for_writer() {
  if (writer_flag.load() == 0) return;
  auto until = Clock::now() + kReaderSpin;
  for (int spins = 0; writer_flag.load() != 0;) {
    if (++spins < kSpinsBeforeYield) {
      cpu_relax();
      continue;
    }
    spins = 0;
    if (Clock::now() < until) {
      platform::yield_cpu();
      continue;
    }
    sleeping_readers.fetch_add(1);
    while (writer_flag.load() != 0) platform::wait_on(writer_flag, 1);
    sleeping_readers.fetch_sub(1);
  }
}

}  // namespace

XcacheCapability xcache_lock;

void lock_xcache_shared() NO_THREAD_SAFETY_ANALYSIS {
  ReaderSlot& slot = my_slot();
  // A reader that sees the flag raised keeps its slot untouched, so that
  // the writer waiting for the slots to empty is not held up by it.
  if (writer_flag.load() == 0) {
    slot.readers.fetch_add(1);
    if (writer_flag.load() == 0) return;
    slot.readers.fetch_sub(1);
  }
  // Kept out: wait for the writer, counted, so that the next writer lets
  // this reader in first.
  waiting_readers.fetch_add(1);
  for (;;) {
    wait_for_writer();
    slot.readers.fetch_add(1);
    if (writer_flag.load() == 0) break;
    slot.readers.fetch_sub(1);
  }
  waiting_readers.fetch_sub(1);
}

void unlock_xcache_shared() NO_THREAD_SAFETY_ANALYSIS { my_slot().readers.fetch_sub(1); }

void lock_xcache() NO_THREAD_SAFETY_ANALYSIS {
  writer_turn.lock();
  if (waiting_readers.load() != 0) {
    auto until = Clock::now() + kReaderGrace;
    int spins = 0;
    while (waiting_readers.load() != 0 && Clock::now() < until) back_off(&spins);
  }
  writer_flag.store(1);
  for (ReaderSlot& s : slots) {
    int spins = 0;
    while (s.readers.load() != 0) back_off(&spins);
  }
}

void unlock_xcache() NO_THREAD_SAFETY_ANALYSIS {
  writer_flag.store(0);
  if (sleeping_readers.load() != 0) platform::wake_all(writer_flag);
  writer_turn.unlock();
}

}  // namespace velmira::xtier
