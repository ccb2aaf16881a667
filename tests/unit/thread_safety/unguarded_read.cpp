// Must not compile under -Wthread-safety -Werror=thread-safety: reads a
// guarded field without its lock. With LOCKED defined it takes the lock
// and compiles, so that a failure means the analysis, not the file.
#include "velmira/channel/connection.h"

int first_entry() {
#ifdef LOCKED
  velmira::MutexLock hold(velmira::channel::cons_fd_lock);
#endif
  return velmira::channel::cons_fd_table[0];
}
