// The cache lock: one reader-writer lock over both sorted views and the
// storage together, kept apart from the entries so that it never moves
// while they are copied, sorted or reallocated. Searches share it; an
// insert holds it alone. Neither a stream of lookups nor a stream of
// inserts starves the other, and contention costs microseconds.
#pragma once

namespace velmira::xtier {

// Exclusive: insert_cache and start-up.
void lock_xcache();
void unlock_xcache();

// Shared: searches.
void lock_xcache_shared();
void unlock_xcache_shared();

class XcacheWriteLock {
 public:
  XcacheWriteLock() { lock_xcache(); }
  ~XcacheWriteLock() { unlock_xcache(); }
  XcacheWriteLock(const XcacheWriteLock&) = delete;
  XcacheWriteLock& operator=(const XcacheWriteLock&) = delete;
};

class XcacheReadLock {
 public:
  XcacheReadLock() { lock_xcache_shared(); }
  ~XcacheReadLock() { unlock_xcache_shared(); }
  XcacheReadLock(const XcacheReadLock&) = delete;
  XcacheReadLock& operator=(const XcacheReadLock&) = delete;
};

}  // namespace velmira::xtier
