// The one form of a diagnostic line, under every program's message
// helpers: formatted into the caller's buffer, whose size is the line
// limit, and cut there; the system-error form adds ": <the system's
// text>\n". Each program's helper keeps its own prefix, threshold and sink
// (where and under which lock the line is written).
//
// Thread-safe: no state. Not async-signal-safe (vsnprintf): a signal
// handler must not call these.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "base/printf_format.h"

namespace velmira {

// The room for the system's text of an error in a line.
constexpr std::size_t kSystemErrorTextMax = 256;

// Formats into line, a buffer of cap bytes (cap > 0), always terminated;
// text that does not fit is cut at cap - 1 bytes. Returns the length of
// the line; 0, with line empty, when formatting fails.
std::size_t vformat_line(char* line, std::size_t cap, const char* fmt, std::va_list ap) noexcept
    __attribute__((format(VELMIRA_PRINTF, 3, 0)));

// "<formatted prefix>: <system text of err>\n" into line of cap bytes,
// cut at cap - 1 bytes as a whole (a cut line loses its line end); a
// prefix that fails to format is empty. err is an errno value the caller
// kept; errno itself is not read. Returns the length of the line.
std::size_t vformat_error_line(char* line, std::size_t cap, int err, const char* fmt,
                               std::va_list ap) noexcept __attribute__((format(VELMIRA_PRINTF, 4, 0)));
std::size_t format_error_line(char* line, std::size_t cap, int err, const char* fmt, ...) noexcept
    __attribute__((format(VELMIRA_PRINTF, 4, 5)));

}  // namespace velmira
