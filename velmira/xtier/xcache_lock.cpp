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
// after it: the next writer lets them enter before it raises the flag,
// waiting for them a bounded while: kSpinnerGrace for readers that spin
// (running, they get in well within it), kSleeperGrace when some had to
// block and must first be woken and run. So a kept-out reader that the
// scheduler does not run cannot hold writers back for long, and a stream
// of inserts cannot keep a blocked reader out.
//
// Waits. A writer holds the lock for a microsecond or so, so kept-out
// readers spin for a while (kReaderSpin) before they block on the writer
// flag (a futex wait through std::atomic::wait); a writer that held the
// lock longer than that has been preempted, and spinning readers would
// only take the processor it needs. A writer waiting for readers spins,
// then yields. No wait sleeps for a fixed time.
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
constexpr auto kReaderSpin = std::chrono::microseconds(20);
constexpr auto kSpinnerGrace = std::chrono::microseconds(2);
constexpr auto kSleeperGrace = std::chrono::microseconds(50);

struct alignas(64) ReaderSlot {
  std::atomic<int> readers{0};
};

ReaderSlot slots[kReaderSlots];
alignas(64) std::atomic<int> writer_flag{0};      // 1 while a writer holds the lock or waits for readers
alignas(64) std::atomic<int> waiting_readers{0};  // readers kept out by a writer
std::atomic<int> sleeping_readers{0};            // of those, ones that blocked, until they enter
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
// blocks on the flag, counted in sleeping_readers (*slept) until the
// caller has entered.
void wait_for_writer(bool* slept) {
  if (writer_flag.load() == 0) return;
  if (!*slept) {
    auto until = Clock::now() + kReaderSpin;
    for (int spins = 1; writer_flag.load() != 0; ++spins) {
      cpu_relax();
      if (spins % kSpinsBeforeYield == 0 && Clock::now() >= until) break;
    }
    if (writer_flag.load() == 0) return;
    sleeping_readers.fetch_add(1);
    *slept = true;
  }
  while (writer_flag.load() != 0) platform::wait_on(writer_flag, 1);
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
  bool slept = false;
  for (;;) {
    wait_for_writer(&slept);
    slot.readers.fetch_add(1);
    if (writer_flag.load() == 0) break;
    slot.readers.fetch_sub(1);
  }
  if (slept) sleeping_readers.fetch_sub(1);
  waiting_readers.fetch_sub(1);
}

void unlock_xcache_shared() NO_THREAD_SAFETY_ANALYSIS { my_slot().readers.fetch_sub(1); }

void lock_xcache() NO_THREAD_SAFETY_ANALYSIS {
  writer_turn.lock();
  if (waiting_readers.load() != 0) {
    auto since = Clock::now();
    int spins = 0;
    for (auto now = since; waiting_readers.load() != 0; now = Clock::now()) {
      auto grace = sleeping_readers.load() != 0 ? kSleeperGrace : kSpinnerGrace;
      if (now - since >= grace) break;
      back_off(&spins);
    }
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
