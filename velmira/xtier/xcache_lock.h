// The cache lock: one reader-writer lock over both sorted views and the
// storage together, kept apart from the entries so that it never moves
// while they are copied, sorted or reallocated. Searches share it; an
// insert holds it alone. Neither a stream of lookups nor a stream of
// inserts starves the other, and contention costs microseconds.
#pragma once

#include "base/thread_annotations.h"

namespace velmira::xtier {

// The cache lock as the thread-safety analysis sees it: an object of no
// content that the calls below take and let go. The lock itself is built of
// atomics (xcache_lock.cpp), which the analysis cannot follow, so their
// bodies are left out of it; their callers are checked.
struct CAPABILITY("mutex") XcacheCapability {};
extern XcacheCapability xcache_lock;

// Exclusive: insert_cache and start-up.
void lock_xcache() ACQUIRE(xcache_lock);
void unlock_xcache() RELEASE(xcache_lock);

// Shared: searches.
void lock_xcache_shared() ACQUIRE_SHARED(xcache_lock);
void unlock_xcache_shared() RELEASE_SHARED(xcache_lock);

class SCOPED_CAPABILITY XcacheWriteLock {
 public:
  XcacheWriteLock() ACQUIRE(xcache_lock) { lock_xcache(); }
  ~XcacheWriteLock() RELEASE() { unlock_xcache(); }
  XcacheWriteLock(const XcacheWriteLock&) = delete;
  XcacheWriteLock& operator=(const XcacheWriteLock&) = delete;
};

class SCOPED_CAPABILITY XcacheReadLock {
 public:
  XcacheReadLock() ACQUIRE_SHARED(xcache_lock) { lock_xcache_shared(); }
  ~XcacheReadLock() RELEASE() { unlock_xcache_shared(); }
  XcacheReadLock(const XcacheReadLock&) = delete;
  XcacheReadLock& operator=(const XcacheReadLock&) = delete;
};

}  // namespace velmira::xtier
