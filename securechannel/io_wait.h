// Bounded waits on a descriptor and a temporary non-blocking mode, for the
// TLS calls that must not block past their deadline.
#pragma once

namespace securechannel {

// CLOCK_MONOTONIC now in milliseconds.
long long monotonic_ms();

// Waits until fd has one of events (POLLIN, POLLOUT; a hang-up or an error
// counts as ready) or deadline_ms passes. 1 ready, 0 deadline, -1 error
// (errno set).
int wait_fd(int fd, short events, long long deadline_ms);

// Makes fd non-blocking for its lifetime and blocking again after, when it
// was blocking before.
class NonBlocking {
 public:
  explicit NonBlocking(int fd);
  ~NonBlocking();
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;  // -1 when the mode could not or need not change
};

}  // namespace securechannel
