// Bounded text: the one way fixed-capacity text fields are filled.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "base/printf_format.h"

namespace velmira {

// Copies src into dst, a buffer of cap bytes, always NUL-terminating when
// cap > 0. Text that does not fit is cut at cap - 1 bytes. A null src copies
// as the empty text. Returns true when the whole text fit, false when it was
// cut (or cap is 0).
bool copy_text(char* dst, std::size_t cap, const char* src) noexcept;

// As copy_text, for a source of known length that need not be terminated.
bool copy_text_n(char* dst, std::size_t cap, const char* src, std::size_t len) noexcept;

template <std::size_t N>
inline bool copy_text(char (&dst)[N], const char* src) noexcept {
  return copy_text(dst, N, src);
}

template <std::size_t N>
inline bool copy_text_n(char (&dst)[N], const char* src, std::size_t len) noexcept {
  return copy_text_n(dst, N, src, len);
}

// Formats into dst of cap bytes, always terminated; returns true when the
// whole text fit, false when it was cut or formatting failed.
bool format_text(char* dst, std::size_t cap, const char* fmt, ...) noexcept
    __attribute__((format(VELMIRA_PRINTF, 3, 4)));
bool vformat_text(char* dst, std::size_t cap, const char* fmt, std::va_list ap) noexcept
    __attribute__((format(VELMIRA_PRINTF, 3, 0)));

}  // namespace velmira
