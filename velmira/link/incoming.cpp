// Reading and releasing the first message of a fresh connection.
#include "velmira/link/incoming.h"

#include <poll.h>

#include <cstring>

#include "securechannel/io_wait.h"
#include "securechannel/transport.h"
#include "velmira/channel/connection.h"
#include "velmira/channel/protocol.h"
#include "velmira/link/registration_parse.h"

namespace velmira {

FirstMessage read_first_message(const Incoming& c, std::string* text, long long deadline_ms) {
  text->clear();
  char chunk[4096];
  for (;;) {
    if (securechannel::wait_fd(c.fd, POLLIN, deadline_ms) <= 0) break;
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
