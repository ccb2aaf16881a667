// Cleaning peer text for messages.
#include "base/peer_text.h"

#include <cstring>

namespace velmira {

void clean_for_log_n(char* dst, std::size_t cap, const char* src, std::size_t len) noexcept {
  if (cap == 0) return;
  if (src == nullptr) len = 0;
  std::size_t n = len < cap ? len : cap - 1;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    bool control = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
    dst[i] = control ? '.' : static_cast<char>(c);
  }
  dst[n] = '\0';
}

void clean_for_log(char* dst, std::size_t cap, const char* src) noexcept {
  if (cap == 0) return;
  clean_for_log_n(dst, cap, src, src != nullptr ? strnlen(src, cap - 1) : 0);
}

}  // namespace velmira
