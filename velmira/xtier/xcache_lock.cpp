// The cache lock: a reader-writer lock with one counter per reader slot.
//
// DESIGN. A lookup takes the lock around one binary search of a
// microsecond or so; with one shared lock word every reader would write
// the same cache line twice per lookup, and that line, not the search,
// would bound the lookups of many threads. So each thread counts itself in
// a slot of its own (a cache line apart from the others) and only reads
// the writer flag. A writer raises the flag, then waits until every slot
// is empty. Readers that find the flag raised leave their slot and wait.
//
// Fairness. A waiting writer keeps new readers out, so a stream of lookups
// never starves inserts. In turn, readers that a writer kept out go first
// after it: the next writer waits until they have entered before it raises
// the flag, so a stream of inserts never starves lookups either.
//
// Readers kept out block on the writer flag (a futex wait through
// std::atomic::wait) and are woken when the writer leaves; a writer waiting
// for readers to leave yields, then sleeps for short periods, since a
// reader holds the lock for a microsecond. Contention costs microseconds.
#include "velmira/xtier/xcache_lock.h"

#include <atomic>
#include <chrono>
#include "base/mutex.h"
#include <thread>

#include "base/platform.h"

namespace velmira::xtier {
namespace {

constexpr int kReaderSlots = 64;
constexpr int kSpinsBeforeSleep = 64;
constexpr auto kBackOff = std::chrono::microseconds(20);

struct alignas(64) ReaderSlot {
  std::atomic<int> readers{0};
};

ReaderSlot slots[kReaderSlots];
std::atomic<int> writer_flag{0};      // 1 while a writer holds the lock or waits for readers
std::atomic<int> waiting_readers{0};  // readers kept out by the current writer
Mutex writer_turn;               // one writer at a time

ReaderSlot& my_slot() {
  static std::atomic<unsigned> next{0};
  thread_local ReaderSlot& slot = slots[next.fetch_add(1) % kReaderSlots];
  return slot;
}

void pause(int* spins) {
  if (++*spins < kSpinsBeforeSleep) {
    platform::spin_pause();
  } else {
    std::this_thread::sleep_for(kBackOff);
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
    while (writer_flag.load() != 0) platform::wait_on(writer_flag, 1);
    slot.readers.fetch_add(1);
    if (writer_flag.load() == 0) break;
    slot.readers.fetch_sub(1);
  }
  waiting_readers.fetch_sub(1);
  platform::wake_all(waiting_readers);
}

void unlock_xcache_shared() NO_THREAD_SAFETY_ANALYSIS { my_slot().readers.fetch_sub(1); }

void lock_xcache() NO_THREAD_SAFETY_ANALYSIS {
  writer_turn.lock();
  for (int w = waiting_readers.load(); w != 0; w = waiting_readers.load()) platform::wait_on(waiting_readers, w);
  writer_flag.store(1);
  for (ReaderSlot& s : slots) {
    int spins = 0;
    while (s.readers.load() != 0) pause(&spins);
  }
}

void unlock_xcache() NO_THREAD_SAFETY_ANALYSIS {
  writer_flag.store(0);
  platform::wake_all(writer_flag);
  writer_turn.unlock();
}

}  // namespace velmira::xtier
