// Bounded text copy and formatting.
#include "base/bounded_text.h"

#include <cstdio>
#include <cstring>

namespace velmira {

bool copy_text_n(char* dst, std::size_t cap, const char* src, std::size_t len) noexcept {
  if (cap == 0) return false;
  if (src == nullptr) len = 0;
  bool fits = len < cap;
  std::size_t n = fits ? len : cap - 1;
  if (n > 0) std::memmove(dst, src, n);
  dst[n] = '\0';
  return fits;
}

bool copy_text(char* dst, std::size_t cap, const char* src) noexcept {
  if (cap == 0) return false;
  std::size_t len = src == nullptr ? 0 : strnlen(src, cap);
  return copy_text_n(dst, cap, src, len);
}

bool vformat_text(char* dst, std::size_t cap, const char* fmt, std::va_list ap) noexcept {
  if (cap == 0) return false;
  int n = std::vsnprintf(dst, cap, fmt, ap);
  if (n < 0) {
    dst[0] = '\0';
    return false;
  }
  return static_cast<std::size_t>(n) < cap;
}

bool format_text(char* dst, std::size_t cap, const char* fmt, ...) noexcept {
  std::va_list ap;
  va_start(ap, fmt);
  bool ok = vformat_text(dst, cap, fmt, ap);
  va_end(ap);
  return ok;
}

}  // namespace velmira
