// Sending on the console link.
#include "dorvat/link.h"

#include "dorvat/log.h"
#include "base/request_builder.h"

namespace dorvat {

// Both senders end in link_write_all, where a failed write raises noconnection. That flag starts
// at 1 and is never cleared here, so opening a link must reset it.
securechannel::Connection console_link;
std::atomic<int> noconnection{1};
int gIsSecure = 0;

bool link_write_all(const void* data, std::size_t len) {
  if (securechannel::conn_write_all(console_link, data, len, kLinkWriteTimeoutMs)) return true;
  noconnection.store(1);
  return false;
}

int jatsend(char* text, std::size_t cap) {
  // The returned length is what goes out, terminator included.
  const std::size_t len = velmira::append_terminator(text, cap);
  if (!link_write_all(text, len)) {
    dv_msg("Yol Agent: Err sending resp %s to console\n", text);
    return 1;
  }
  return 0;
}

}  // namespace dorvat
