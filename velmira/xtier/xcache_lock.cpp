// The cache's reader-writer lock, writer-preferring.
#include "velmira/xtier/xcache_lock.h"

#include <pthread.h>

namespace velmira::xtier {
namespace {

pthread_rwlock_t* cache_lock() {
  static pthread_rwlock_t* lock = [] {
    static pthread_rwlock_t l;
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&l, &attr);
    pthread_rwlockattr_destroy(&attr);
    return &l;
  }();
  return lock;
}

}  // namespace

void lock_xcache() { pthread_rwlock_wrlock(cache_lock()); }
void unlock_xcache() { pthread_rwlock_unlock(cache_lock()); }
void lock_xcache_shared() { pthread_rwlock_rdlock(cache_lock()); }
void unlock_xcache_shared() { pthread_rwlock_unlock(cache_lock()); }

}  // namespace velmira::xtier
