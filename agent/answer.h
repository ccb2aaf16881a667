// An answer being built: bounded text with the protocol's separators.
// Fields are separated by GS, lines by RS, database-connection records
// start with FS, and the answer ends with US; the link adds the
// terminator. Text from the JVM (thread names, strings, class names) goes
// in through add_clean, which turns control bytes into blanks, so no
// field can hold a separator, an ESC or a stray terminator (a tab among
// its bytes).
//
// When the room runs out the text is cut at a separator boundary and
// finish() appends kCutMark before the US, so a reader sees that the
// answer is incomplete.
//
// One Answer belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/printf_format.h"

namespace agent {

constexpr char kCutMark[] = "...(answer cut)";

class Answer {
 public:
  // buf of cap bytes (at least 64) stays owned by the caller.
  Answer(char* buf, std::size_t cap);

  void clear();
  void add(const char* text);                                        // trusted text of the agent's own
  void add_clean(const char* text, std::size_t max_len = SIZE_MAX);  // text from the JVM
  void addf(const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 2, 3)));
  void add_char(char c);
  void gs() { add_char(0x1D); }
  void rs() { add_char(0x1E); }
  void fs() { add_char(0x1C); }
  // Appends the cut mark when the text was cut, then US.
  void finish();
  // An error answer: replaces the text with "ERROR: <text>" and US.
  void error(const char* text);

  // Takes the length of text written straight into data(), cutting it
  // to leave the reserve free.
  void adopt_written();

  bool cut() const { return cut_; }
  const char* text() const { return buf_; }
  std::size_t size() const { return len_; }
  char* data() { return buf_; }
  std::size_t capacity() const { return cap_; }

 private:
  std::size_t room() const;

  char* buf_;
  std::size_t cap_;
  std::size_t len_ = 0;
  bool cut_ = false;
};

}  // namespace agent
