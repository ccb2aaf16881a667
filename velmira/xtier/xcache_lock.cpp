// Read sections counted per slot and phase; the writers' mutex.
//
// DESIGN. A search takes about a microsecond. With one shared counter
// every reader would write the same cache line twice per search, and that
// line, not the search, would bound many threads; so each thread counts
// itself in a slot of its own (a cache line apart from the others), in the
// counter of the current phase. A writer flips the phase and later checks
// that the old phase's counters are all zero: it never waits for them, it
// just frees its retired memory once they are (xcache.cpp).
//
// Ordering. A reader that read the phase as p but counted itself only
// after the writer's check could be missed; so after counting itself it
// reads the phase again and starts over if it has moved. The count, that
// reading, the flip and the check are all sequentially consistent: when
// the check misses the count, the reading comes after the flip and so sees
// every unlink the writer made before it.
#include "velmira/xtier/xcache_lock.h"

#include <atomic>

#include "base/mutex.h"

namespace velmira::xtier {
namespace {

constexpr int kReaderSlots = 64;

struct alignas(64) ReaderSlot {
  std::atomic<int> readers[2] = {0, 0};
};

ReaderSlot slots[kReaderSlots];
alignas(64) std::atomic<int> phase{0};
Mutex writer_turn;  // one writer at a time

ReaderSlot& my_slot() {
  static std::atomic<unsigned> next{0};
  thread_local ReaderSlot& slot = slots[next.fetch_add(1, std::memory_order_relaxed) % kReaderSlots];
  return slot;
}

}  // namespace

XcacheCapability xcache_lock;

XcacheReadSection::XcacheReadSection() {
  ReaderSlot& s = my_slot();
  int p = phase.load(std::memory_order_acquire);
  for (;;) {
    s.readers[p].fetch_add(1, std::memory_order_seq_cst);
    int now = phase.load(std::memory_order_seq_cst);
    if (now == p) break;
    s.readers[p].fetch_sub(1, std::memory_order_release);
    p = now;
  }
  slot_ = &s;
  phase_ = p;
}

XcacheReadSection::~XcacheReadSection() {
  static_cast<ReaderSlot*>(slot_)->readers[phase_].fetch_sub(1, std::memory_order_release);
}

void lock_xcache() NO_THREAD_SAFETY_ANALYSIS { writer_turn.lock(); }
void unlock_xcache() NO_THREAD_SAFETY_ANALYSIS { writer_turn.unlock(); }

void flip_read_phase() {
  phase.store(1 - phase.load(std::memory_order_relaxed), std::memory_order_seq_cst);
}

bool old_phase_empty() {
  int old = 1 - phase.load(std::memory_order_relaxed);
  for (ReaderSlot& s : slots)
    if (s.readers[old].load(std::memory_order_seq_cst) != 0) return false;
  return true;
}

}  // namespace velmira::xtier
