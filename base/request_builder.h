// Request texts: fields joined with bars, in a buffer that keeps room for
// the terminator that the exchange appends in place before it sends.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace velmira {

// One field of a request: a text or a decimal number.
class RequestField {
 public:
  RequestField(const char* text) noexcept : text_(text) {}  // NOLINT: implicit by design
  RequestField(int number) noexcept : number_(number), is_number_(true) {}  // NOLINT

  const char* text() const noexcept { return text_; }
  int number() const noexcept { return number_; }
  bool is_number() const noexcept { return is_number_; }

  // The field as text; a number is written into scratch.
  const char* as_text(char (&scratch)[16]) const noexcept;

 private:
  const char* text_ = nullptr;  // null joins as the empty text
  int number_ = 0;
  bool is_number_ = false;
};

// The longest request text a buffer of size bytes holds: the terminator
// and the closing NUL stay free.
std::size_t request_room(std::size_t size) noexcept;

// Joins fields with bars into out, a buffer of size bytes, leaving room for
// the terminator (see request_room). Returns true when the whole text fit;
// false when it was cut at the room (out then holds the cut text) or size
// leaves no room at all (out is then empty when size > 0). Never writes
// past the room.
bool join_request(char* out, std::size_t size, std::initializer_list<RequestField> fields) noexcept;

// The "NoProcessing" request that sets name to value.
bool setting_request(char* out, std::size_t size, const char* name, RequestField value) noexcept;

// Appends the terminator in place to the text in out (size bytes), cutting
// the text where it would leave no room, and returns the length with the
// terminator. size must exceed the terminator and its NUL.
std::size_t append_terminator(char* out, std::size_t size) noexcept;

}  // namespace velmira
