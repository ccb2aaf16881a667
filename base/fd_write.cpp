// Full writes of a plain descriptor.
#include "base/fd_write.h"

#include <unistd.h>

#include <cerrno>

namespace velmira {

bool write_all_fd(int fd, const void* buf, std::size_t len) noexcept {
  const char* p = static_cast<const char*>(buf);
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace velmira
