// Resources of a request that a cancellation may leave behind.
#include "dorvat/worker_scratch.h"

#include <unistd.h>

#include <cstdlib>

namespace dorvat {

WorkerScratch worker_scratch;

void release_worker_scratch() {
  std::free(worker_scratch.grep_result);
  worker_scratch.grep_result = nullptr;
  if (worker_scratch.dir_fd >= 0) ::close(worker_scratch.dir_fd);
  worker_scratch.dir_fd = -1;
}

}  // namespace dorvat
