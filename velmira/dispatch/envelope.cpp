// Envelope of answers returned to Java.
#include "velmira/dispatch/envelope.h"

#include <cstring>

#include "velmira/channel/protocol.h"
#include "velmira/common/bounded_text.h"

namespace velmira::dispatch {

char* close_header(char* buf) {
  char* p = buf;
  for (int i = 0; i < 5; ++i) {
    p = std::strchr(p, kGS);
    if (p == nullptr) return nullptr;
    if (i < 4) ++p;
  }
  *p = kUS;
  return p + 1;
}

std::size_t envelope_prefix(char* out, int id) {
  format_text(out, kEnvelopePrefixMax + 1, "Request%c%d%c", kRS, id, kGS);
  return std::strlen(out);
}

}  // namespace velmira::dispatch
