// Reading and releasing the first message of a fresh connection.
#include "velmira/link/incoming.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "securechannel/transport.h"
#include "velmira/channel/protocol.h"
#include "velmira/link/connection.h"

namespace velmira {

long long monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

long read_first_message(const Incoming& c, char* buf, std::size_t cap, long long deadline_ms) {
  std::size_t got = 0;
  if (cap == 0) return 0;
  while (got + 1 < cap) {
    long long left = deadline_ms - monotonic_ms();
    if (left < 0) left = 0;
    struct pollfd p = {c.fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = securechannel::conn_read(c.fd, c.tls, buf + got, cap - 1 - got);
    if (n < 0) {
      if (got == 0) return -1;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got >= kTerminatorLen && std::memcmp(buf + got - kTerminatorLen, kTerminator, kTerminatorLen) == 0)
      break;
  }
  return static_cast<long>(got);
}

void release_incoming(Incoming& c) {
  close_connection(&c.tls, c.fd);
  c.fd = 0;
}

}  // namespace velmira
