// Sending on the console link.
#include "dorvat/link.h"

#include <cstring>

#include "dorvat/log.h"
#include "securechannel/transport.h"
#include "velmira/common/request_builder.h"

namespace dorvat {

std::atomic<int> consfd{-1};
std::atomic<void*> tls_context{nullptr};
std::atomic<int> noconnection{1};
int gIsSecure = 0;

int jatsend(char* text, std::size_t cap) {
  const std::size_t len = velmira::append_terminator(text, cap);
  if (!securechannel::conn_write_all(consfd.load(), tls_context.load(), text, len)) {
    dv_msg("Yol Agent: Err sending resp %s to console\n", text);
    return 1;
  }
  return 0;
}

}  // namespace dorvat
