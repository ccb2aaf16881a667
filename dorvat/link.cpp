// Sending on the console link.
#include "dorvat/link.h"

#include <cstring>

#include "dorvat/log.h"
#include "securechannel/transport.h"

namespace dorvat {

std::atomic<int> consfd{-1};
std::atomic<void*> tls_context{nullptr};
std::atomic<int> noconnection{1};
int gIsSecure = 0;

int jatsend(char* text, std::size_t cap) {
  std::size_t len = strnlen(text, cap);
  if (len + kTerminatorLen >= cap) len = cap - kTerminatorLen - 1;  // keep room for the terminator
  std::memcpy(text + len, kTerminator, kTerminatorLen + 1);
  len += kTerminatorLen;
  if (!securechannel::conn_write_all(consfd.load(), tls_context.load(), text, len)) {
    dv_msg("Yol Agent: Err sending resp %s to console\n", text);
    return 1;
  }
  return 0;
}

}  // namespace dorvat
