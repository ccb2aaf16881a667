// Field-list counting, splitting and the number rule.
#include "velmira/charts/field_list.h"

#include <cstdlib>
#include <cstring>

namespace velmira::charts {

int count_fields(const char* text) {
  if (text == nullptr) return 0;
  int bars = 0;
  const char* after_last = nullptr;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '|') {
      ++bars;
      after_last = p + 1;
    }
  }
  if (after_last == nullptr) return 0;
  return bars + (*after_last != '\0' ? 1 : 0);
}

void split_fields(const char* text, int columns, FieldSlots& slots) {
  if (columns > kMaxSeries) columns = kMaxSeries;
  const char* p = text != nullptr ? text : "";
  int i = 0;
  for (; i < columns; ++i) {
    std::size_t n = 0;
    while (*p != '\0' && *p != '|') {
      if (n < kFieldChars) slots[i][n++] = *p;
      ++p;
    }
    slots[i][n] = '\0';
    if (*p == '|') ++p;
  }
  for (; i < kMaxSeries; ++i) slots[i][0] = '\0';
}

namespace {

// field_number of a slot, which holds at most kFieldChars characters and so
// never more digits than a long long takes.
inline float slot_number(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long long n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) n = n * 10 + (*s - '0');
  return static_cast<float>(negative ? -n : n);
}

}  // namespace

bool split_enough_fields(const char* text, int columns, FieldSlots& slots, FieldReadings* readings) {
  if (columns > kMaxSeries) columns = kMaxSeries;
  const char* p = text != nullptr ? text : "";
  int bars = 0;
  bool tail = false;  // text after the last bar, once the text has ended
  int i = 0;
  for (; i < columns; ++i) {
    const char* start = p;
    char* slot = slots[i];
    std::size_t n = 0;
    // A field that opens with digits (as table values do) is read as a
    // number while it is copied; the digits end where slot_number's would.
    long long leading = 0;
    for (unsigned d; n < kFieldChars && (d = static_cast<unsigned char>(*p) - '0') <= 9; ++p) {
      leading = leading * 10 + d;
      slot[n++] = *p;
    }
    const bool digits_first = n != 0;
    while (*p != '\0' && *p != '|') {
      if (n < kFieldChars) slot[n++] = *p;
      ++p;
    }
    slot[n] = '\0';
    if (readings != nullptr) {
      readings->numbers[i] = digits_first ? static_cast<float>(leading) : slot_number(slot);
      readings->chars[i] = static_cast<int>(n);
    }
    if (*p == '|') {
      ++bars;
      ++p;
    } else {
      tail = p != start;
      for (++i; i < columns; ++i) {
        slots[i][0] = '\0';
        if (readings != nullptr) {
          readings->numbers[i] = 0.0f;
          readings->chars[i] = 0;
        }
      }
      break;
    }
  }
  for (int k = columns; k < kMaxSeries; ++k) slots[k][0] = '\0';
  // Every field taken ended with a bar: there are at least columns bars.
  if (*p != '\0' || (i == columns && bars == columns)) return true;
  const int count = bars == 0 ? 0 : bars + (tail ? 1 : 0);
  return count >= columns;
}

float field_number(const char* field) {
  if (field == nullptr) return 0.0f;
  // Fields are at most 18 characters, so up to 18 digits are read here
  // without a call; a longer run of digits goes to strtoll, which clamps.
  // strtoll, not strtol: long has 32 bits on i386, where values from 2^31 on
  // (byte counts, for one) would all read as 2147483647.
  const char* p = field;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long n = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > 18) return static_cast<float>(std::strtoll(field, nullptr, 10));
    n = n * 10 + (*p - '0');
  }
  return static_cast<float>(negative ? -n : n);
}

}  // namespace velmira::charts
