// The argument vector of a trap, in the style of a command-line trap
// sender: options, "''" to end them, the trap name, then one triple (object
// name, type letter, value) per variable binding.
#pragma once

#include <cstddef>
#include <ctime>

namespace velmira::trap {

constexpr std::size_t kSnmpMaxArgs = 50;
constexpr std::size_t kSnmpArgSize = 256;  // texts of at most 255 bytes
constexpr int kTrapArgCount = 26;          // entries an alarm uses

// Owned by one call; never shared between threads.
struct SnmpArgVector {
  char entry[kSnmpMaxArgs][kSnmpArgSize];
};

// Texts of one alarm; null stands for the empty text.
struct AlarmTexts {
  const char* station;      // management station host name or dotted address
  const char* description;  // its first letters give the event type
  const char* jvm_host;
  const char* jvm_id;
  const char* date;         // see trap_date_text
};

// Fills entries 0 to 25 for one alarm and returns kTrapArgCount. Texts
// longer than 255 bytes are cut there.
int fill_trap_arguments(SnmpArgVector& v, const AlarmTexts& alarm);

// Writes the local date of when in the form "%d-%b-%Y" (e.g. 07-Mar-2026)
// into out of cap bytes.
void trap_date_text(std::time_t when, char* out, std::size_t cap);

}  // namespace velmira::trap
