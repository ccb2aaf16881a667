// Reading and releasing the first message of a fresh connection.
#include "velmira/link/incoming.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "securechannel/transport.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/protocol.h"
#include "velmira/link/registration_parse.h"

namespace velmira {

long long monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

FirstMessage read_first_message(const Incoming& c, std::string* text, long long deadline_ms) {
  text->clear();
  char chunk[4096];
  for (;;) {
    long long left = deadline_ms - monotonic_ms();
    if (left < 0) left = 0;
    struct pollfd p = {c.fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = securechannel::conn_read(c.fd, c.tls, chunk, sizeof chunk);
    if (n < 0) {
      if (text->empty()) return FirstMessage::kFailed;
      break;
    }
    if (n == 0) break;
    text->append(chunk, static_cast<std::size_t>(n));
    if (text->size() >= kTerminatorLen &&
        text->compare(text->size() - kTerminatorLen, kTerminatorLen, kTerminator) == 0)
      return text->size() <= kFirstMessageLimit ? FirstMessage::kRead : FirstMessage::kRefused;
    if (text->size() > kFirstMessageLimit) return FirstMessage::kRefused;
  }
  return text->size() <= kFirstMessageMax ? FirstMessage::kRead : FirstMessage::kRefused;
}

void release_incoming(Incoming& c) {
  close_connection(&c.tls, c.fd);
  c.fd = 0;
}

}  // namespace velmira
