// Bounded waits and the temporary non-blocking mode.
#include "securechannel/io_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>

#include <cerrno>

namespace securechannel {

long long monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int wait_fd(int fd, short events, long long deadline_ms) {
  for (;;) {
    long long left = deadline_ms - monotonic_ms();
    if (left < 0) left = 0;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left > 1000000 ? 1000000 : left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (rc > 0) return 1;
    if (left == 0) return 0;
  }
}

NonBlocking::NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
  if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) {
    if (::fcntl(fd, F_SETFL, flags_ | O_NONBLOCK) != 0) flags_ = -1;
  } else {
    flags_ = -1;
  }
}

NonBlocking::~NonBlocking() {
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
}

}  // namespace securechannel
