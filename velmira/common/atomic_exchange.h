// xchg: the library's one atomic primitive, a hardware exchange with full
// ordering. Spin locks of the image store and the cross-tier cache are
// built on it: take a lock word with xchg(1, &w) == 0, release it with
// xchg_release(&w).
#pragma once

#include <atomic>

namespace velmira {

// Atomically stores value into *word and returns the previous value.
int xchg(int value, std::atomic<int>* word);

// Releases a lock word taken with xchg: an atomic store of 0, so that the
// release orders the holder's writes before the next taker's reads.
void xchg_release(std::atomic<int>* word);

}  // namespace velmira
