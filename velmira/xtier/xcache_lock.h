// The cache's concurrency: one writer at a time under the cache lock, and
// readers that take no lock at all. A search runs inside a read section,
// which only counts it in the section's phase; a writer never waits for a
// search and a search never waits for a writer (save for the moment a
// growing hash table moves a few buckets, xcache.cpp). What a writer
// unlinks stays readable until every search that might still see it has
// left: the writer retires it and frees it a grace period later, when the
// phase it was retired in has no search left in it (xcache.cpp holds the
// retired entries).
#pragma once

#include "base/thread_annotations.h"

namespace velmira::xtier {

// The cache lock as the thread-safety analysis sees it: an object of no
// content that the writer's calls take and let go.
struct CAPABILITY("mutex") XcacheCapability {};
extern XcacheCapability xcache_lock;

// Exclusive among writers: updates, start-up and the test checks.
void lock_xcache() ACQUIRE(xcache_lock);
void unlock_xcache() RELEASE(xcache_lock);

class SCOPED_CAPABILITY XcacheWriteLock {
 public:
  XcacheWriteLock() ACQUIRE(xcache_lock) { lock_xcache(); }
  ~XcacheWriteLock() RELEASE() { unlock_xcache(); }
  XcacheWriteLock(const XcacheWriteLock&) = delete;
  XcacheWriteLock& operator=(const XcacheWriteLock&) = delete;
};

// A search's read section: from construction to destruction, nothing the
// search can reach is freed. Any thread, any number at once; never blocks.
class XcacheReadSection {
 public:
  XcacheReadSection();
  ~XcacheReadSection();
  XcacheReadSection(const XcacheReadSection&) = delete;
  XcacheReadSection& operator=(const XcacheReadSection&) = delete;

 private:
  void* slot_;
  int phase_;
};

// The writer's side of the grace period (holding the cache lock):
// flip_read_phase sends new read sections to the other phase; once
// old_phase_empty is true, every section that began before the flip has
// ended. Retired memory is freed after a flip and an empty old phase.
void flip_read_phase() REQUIRES(xcache_lock);
bool old_phase_empty() REQUIRES(xcache_lock);

}  // namespace velmira::xtier
