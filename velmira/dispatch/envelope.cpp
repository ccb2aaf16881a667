// Envelope of answers returned to Java.
#include "velmira/dispatch/envelope.h"

#include <charconv>
#include <cstring>

#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"

namespace velmira::dispatch {

// Builds and closes the text around an answer: a prefix alone, a whole envelope, or an existing
// header whose fifth separator is overwritten in place.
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
  // Written by hand: it runs for every answer.
  static constexpr char kWord[] = "Request";
  std::memcpy(out, kWord, sizeof kWord - 1);
  char* p = out + sizeof kWord - 1;
  *p++ = kRS;
  p = std::to_chars(p, out + kEnvelopePrefixMax - 1, id).ptr;
  *p++ = kGS;
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

bool envelope_text(char* out, std::size_t cap, RequestField head, std::initializer_list<const char*> fields,
                   const char* body, char end) {
  if (cap == 0) return false;
  std::size_t len = 0;
  bool fit = true;
  auto put = [&](const char* text) {
    if (!fit) return;
    // After the first cut fit stays false and later pieces are dropped, so the text never
    // continues past a gap.
    fit = copy_text(out + len, cap - len, text);
    // Measured from the buffer, because a cut copy advances len by less than the length of text.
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
