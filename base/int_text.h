// Integers read from outside text (requests, registrations, settings, the
// command line): the one reading, defined for every input.
#pragma once

#include <string_view>

namespace velmira {

// The decimal value of text's leading digits after optional blanks (space,
// tab, line end, vertical tab, form feed, carriage return) and one sign, as
// atoi reads it; 0 when there are none. What follows the digits is ignored.
// Values beyond int are clamped to INT_MIN or INT_MAX.
int int_from_text(std::string_view text) noexcept;

// As above, for a terminated text; null reads as the empty text.
int int_from_text(const char* text) noexcept;

}  // namespace velmira
