// Field lists: texts of fields separated by '|'. The label list, the pie
// and bar values and every row of a chart table follow these rules.
#pragma once

#include <cstddef>

namespace velmira::charts {

constexpr int kMaxSeries = 20;            // entries of every list of a request
constexpr std::size_t kFieldCap = 20;     // one text slot
constexpr std::size_t kFieldChars = 18;   // characters kept of a field
constexpr std::size_t kWorkBufSize = 10240;  // one whole field list, terminated

using FieldSlots = char[kMaxSeries][kFieldCap];

// The number of '|' characters, plus one when the text after the last '|'
// is not empty. A text without '|' counts 0 fields, also when not empty;
// "a|b|c" and "a|b|c|" count 3, "a|" counts 1. A null text counts 0.
int count_fields(const char* text);

// Takes the first `columns` fields (at most kMaxSeries) of text into
// slots, each cut to its first 18 characters; fields past the end of the
// text are empty. Every slot not taken is emptied too.
void split_fields(const char* text, int columns, FieldSlots& slots);

// Of each field taken by split_enough_fields: its number (field_number of
// its slot) and the characters kept in its slot.
struct FieldReadings {
  float numbers[kMaxSeries];
  int chars[kMaxSeries];
};

// split_fields, answering in the same pass whether count_fields(text) is
// at least columns (columns >= 1). With readings, also reads the first
// columns fields as numbers and notes their lengths.
bool split_enough_fields(const char* text, int columns, FieldSlots& slots, FieldReadings* readings = nullptr);

// A field read as a number: leading blanks, an optional sign and decimal
// digits, stopping at the first other character ("12.7" reads 12, a text
// without digits 0; values beyond the range of long clamp), then held in
// single precision.
float field_number(const char* field);

}  // namespace velmira::charts
