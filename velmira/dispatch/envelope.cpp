// Envelope of answers returned to Java.
#include "velmira/dispatch/envelope.h"

#include <cstring>

#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"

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

bool envelope_text(char* out, std::size_t cap, RequestField head, std::initializer_list<const char*> fields,
                   const char* body, char end) {
  if (cap == 0) return false;
  std::size_t len = 0;
  bool fit = true;
  auto put = [&](const char* text) {
    if (!fit) return;
    fit = copy_text(out + len, cap - len, text);
    len += std::strlen(out + len);
  };
  auto put_byte = [&](char c) {
    const char one[2] = {c, '\0'};
    put(one);
  };
  out[0] = '\0';
  put("Request");
  put_byte(kRS);
  char number[16];
  put(head.as_text(number));
  for (const char* field : fields) {
    put_byte(kGS);
    put(field);
  }
  put_byte(kUS);
  put(body);
  put_byte(end);
  return fit;
}

}  // namespace velmira::dispatch
