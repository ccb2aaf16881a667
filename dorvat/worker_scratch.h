// Resources a request holds while it is inside a cancellable stretch:
// the text being collected by MY_GREP and the open process directory of
// the descriptor walk. The worker records them here before it enters a
// stretch; when a timed-out worker has been cancelled and joined, the main
// thread releases what it left (release_worker_scratch).
//
// Written by the worker (or, in tests, the calling thread); read by the
// main thread only after pthread_join of that worker.
#pragma once

namespace dorvat {

struct WorkerScratch {
  char* grep_result = nullptr;  // malloc'ed, owned by the request
  int dir_fd = -1;              // open directory of the walk
};

extern WorkerScratch worker_scratch;

// Frees and closes what worker_scratch holds and empties it.
void release_worker_scratch();

}  // namespace dorvat
