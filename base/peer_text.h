// Peer text in messages: bytes that came from an agent or a console are
// shown with their control bytes (below 0x20 except tab and line end, and
// 0x7F) replaced by '.', so that they cannot steer the terminal. Records
// keep the bytes as received (they are matched byte for byte and go to
// Java unchanged); only what a message shows is cleaned, through here.
#pragma once

#include <cstddef>

namespace velmira {

// Cleans src up to its terminating NUL into dst, a buffer of cap bytes,
// always terminated when cap > 0; text that does not fit is cut. A null src
// gives the empty text.
void clean_for_log(char* dst, std::size_t cap, const char* src) noexcept;

// As clean_for_log for len bytes that need not be terminated; a NUL among
// them is a control byte like the others.
void clean_for_log_n(char* dst, std::size_t cap, const char* src, std::size_t len) noexcept;

// A cleaned copy of a record's text field, as large as the field, so that
// nothing is cut: cons_log(1, "... %s", shown(rec->agentId).c_str()).
template <std::size_t N>
struct ShownText {
  char text[N];
  const char* c_str() const { return text; }
};

template <std::size_t N>
ShownText<N> shown(const char (&field)[N]) noexcept {
  ShownText<N> s;
  clean_for_log(s.text, N, field);
  return s;
}

}  // namespace velmira
