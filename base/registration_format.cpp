// Writing first messages.
#include "base/registration_format.h"

#include <cstring>

#include "base/wire_format.h"

namespace velmira {

// Builds one message in the caller's buffer, cutting overlong text without notice but keeping the
// terminator whole. The constructor sets the terminator's bytes aside, the head and fields then
// pass through raw, and finish fills the reserved bytes. Call finish once, last.
FirstMessageWriter::FirstMessageWriter(char* out, std::size_t cap, std::size_t limit,
                                       bool terminator) noexcept
    : out_(out) {
  if (limit > cap - 1) limit = cap - 1;
  // With a limit of 10 the 7-byte terminator leaves 3 bytes for text; a limit of 5 leaves none and
  // drops the terminator.
  terminator_ = terminator && limit >= kTerminatorLen;
  // A limit too small for the terminator leaves no room at all.
  room_ = !terminator ? limit : terminator_ ? limit - kTerminatorLen : 0;
  out_[0] = '\0';
}

void FirstMessageWriter::raw(std::string_view text) noexcept {
  // len_ never exceeds room_, so the subtraction cannot wrap.
  std::size_t n = text.size() < room_ - len_ ? text.size() : room_ - len_;
  std::memcpy(out_ + len_, text.data(), n);
  len_ += n;
  out_[len_] = '\0';
}

void FirstMessageWriter::registration_head(char status, bool db) noexcept {
  raw(std::string_view(&status, 1));
  raw(db ? kDbAgentKind : kJavaAgentKind);
}

void FirstMessageWriter::heap_notice_head() noexcept { raw(kHeapNoticePrefix); }

void FirstMessageWriter::field(std::string_view text) noexcept {
  if (!first_field_) raw(std::string_view(&kBar, 1));
  first_field_ = false;
  raw(text);
}

std::size_t FirstMessageWriter::finish() noexcept {
  if (terminator_) {
    // The extra byte is the closing NUL, which fits because limit is at most cap - 1.
    std::memcpy(out_ + len_, kTerminator, kTerminatorLen + 1);
    len_ += kTerminatorLen;
  }
  return len_;
}

}  // namespace velmira
