// Bounded waits and the temporary non-blocking mode.
#include "securechannel/io_wait.h"

#include <cerrno>
#include <chrono>

#include "base/platform.h"

namespace securechannel {

// Supplies a steady clock, a poll loop against an absolute deadline on that clock, and a scope
// that makes a descriptor non-blocking and then restores it.
long long monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int wait_fd(int fd, short events, long long deadline_ms) {
  for (;;) {
    long long left = deadline_ms - monotonic_ms();
    // A deadline already passed still gets one poll without waiting, so a ready descriptor is
    // reported.
    if (left < 0) left = 0;
    pollfd p{};
    p.fd = fd;
    p.events = events;
    // One poll waits at most 1000000 ms; a longer wait goes round again, since only left == 0 ends
    // as a time-out.
    int rc = velmira::platform::sock_poll(&p, 1, static_cast<int>(left > 1000000 ? 1000000 : left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (rc > 0) return 1;
    if (left == 0) return 0;
  }
}

NonBlocking::NonBlocking(int fd) : fd_(fd), flags_(velmira::platform::enter_nonblocking(fd) ? 1 : -1) {}

NonBlocking::~NonBlocking() {
  if (flags_ >= 0) velmira::platform::set_nonblocking(fd_, false);
}

}  // namespace securechannel
