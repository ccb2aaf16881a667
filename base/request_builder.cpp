// Request texts joined with bars.
#include "base/request_builder.h"

#include <charconv>
#include <cstring>

#include "base/bounded_text.h"
#include "base/wire_format.h"

namespace velmira {

// Joins texts and numbers with bars into a request, keeping space free for the terminator.
// join_request takes each field from as_text, whose result may point into the scratch buffer, and
// stops at request_room. append_terminator then fills the space that was kept.
const char* RequestField::as_text(char (&scratch)[16]) const noexcept {
  if (!is_number_) return text_ != nullptr ? text_ : "";
  *std::to_chars(scratch, scratch + sizeof scratch - 1, number_).ptr = '\0';
  return scratch;
}

// 20 bytes leave 12 for text after the 7-byte terminator and the NUL; 8 or fewer leave 0.
std::size_t request_room(std::size_t size) noexcept {
  return size > kTerminatorLen + 1 ? size - kTerminatorLen - 1 : 0;
}

bool join_request(char* out, std::size_t size, std::initializer_list<RequestField> fields) noexcept {
  if (size == 0) return false;
  const std::size_t room = request_room(size);
  out[0] = '\0';
  if (room == 0) return false;
  std::size_t len = 0;
  bool first = true;
  for (const RequestField& f : fields) {
    // Holds the longest int, -2147483648, 11 characters, with its NUL.
    char number[16];
    const char* text = f.as_text(number);
    if (!first) {
      // No room for the bar: the text so far stays whole and terminated.
      if (len == room) return false;
      out[len++] = kBar;
      out[len] = '\0';
    }
    first = false;
    // The + 1 counts the NUL, which lies outside room.
    if (!copy_text(out + len, room - len + 1, text)) return false;
    len += std::strlen(out + len);
  }
  return true;
}

bool setting_request(char* out, std::size_t size, const char* name, RequestField value) noexcept {
  return join_request(out, size, {kSettingOptions, kNoProcessing, name, value});
}

std::size_t append_terminator(char* out, std::size_t size) noexcept {
  std::size_t len = strnlen(out, size);
  if (len > request_room(size)) len = request_room(size);
  std::memcpy(out + len, kTerminator, kTerminatorLen + 1);
  return len + kTerminatorLen;
}

}  // namespace velmira
