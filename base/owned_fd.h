// Descriptors that close themselves: OwnedFd for files (and, on Linux, any
// descriptor), OwnedSocket for sockets, which Windows closes apart from
// files. Each holds one descriptor or none (-1) and closes it when it is
// destroyed, reset or assigned over, so that every early return of a
// function closes what it opened.
//
// Move-only: a move hands the descriptor over and leaves the source empty.
// Closing keeps errno as it was, so a failing path may set errno and let
// the destructor close on the way out. One thread at a time per object,
// like the descriptor itself.
#pragma once

#include <cerrno>

#include "base/platform.h"

namespace velmira {

template <int (*Close)(int)>
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor() { reset(); }

  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  // The descriptor, still owned here; -1 when there is none.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it; the caller owns it now.
  [[nodiscard]] int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the descriptor held (if any and not fd itself), then holds fd.
  void reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) {
      int saved = errno;
      Close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

using OwnedFd = OwnedDescriptor<platform::file_close>;
using OwnedSocket = OwnedDescriptor<platform::sock_close>;

}  // namespace velmira
