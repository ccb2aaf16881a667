// Framing and splitting of the console's requests.
#include "agent/request.h"

#include <cstring>

#include "base/bounded_text.h"
#include "base/int_text.h"
#include "base/wire_format.h"

namespace agent {

namespace {

using velmira::kTerminator;
using velmira::kTerminatorLen;

bool ends_with_terminator(const char* s, std::size_t n) {
  return n >= kTerminatorLen && std::memcmp(s + n - kTerminatorLen, kTerminator, kTerminatorLen) == 0;
}

bool is_ping(const char* data, std::size_t n) {
  // "PING" up to the first NUL; what follows the NUL is part of the probe.
  const std::size_t text = strnlen(data, n);
  return text == 4 && std::memcmp(data, velmira::kPing, 4) == 0;
}

const char* value_or_null(const char* s) {
  if (s == nullptr || s[0] == '\0' || std::strcmp(s, velmira::null_str) == 0) return nullptr;
  return s;
}

}  // namespace

FrameStep RequestFrame::add(const char* data, std::size_t n) {
  if (dropping_) {
    // Only the terminator matters: keep the last bytes across receives.
    char window[kTerminatorLen * 2];
    std::size_t w = 0;
    for (std::size_t i = 0; i < tail_len_; ++i) window[w++] = tail_[i];
    const std::size_t from = n > kTerminatorLen ? n - kTerminatorLen : 0;
    for (std::size_t i = from; i < n; ++i) window[w++] = data[i];
    if (n > 0 && ends_with_terminator(window, w)) {
      dropping_ = false;
      tail_len_ = 0;
      len_ = 0;
      return FrameStep::kTooLong;
    }
    const std::size_t keep = w < kTerminatorLen ? w : kTerminatorLen;
    std::memmove(tail_, window + w - keep, keep);
    tail_len_ = keep;
    return FrameStep::kNeedMore;
  }
  if (len_ == 0 && is_ping(data, n)) return FrameStep::kPing;
  if (n > kRequestMax - len_) {
    // Over-long: drop what is held and skip to the terminator.
    dropping_ = true;
    tail_len_ = 0;
    len_ = 0;
    return add(data, n);
  }
  std::memcpy(buf_ + len_, data, n);
  len_ += n;
  buf_[len_] = '\0';
  if (!ends_with_terminator(buf_, len_)) return FrameStep::kNeedMore;
  buf_[len_ - kTerminatorLen] = '\0';
  len_ = 0;
  return FrameStep::kComplete;
}

bool parse_request(char* text, AgentRequest& out, char* params_copy, std::size_t cap) {
  out = AgentRequest{};
  velmira::copy_text(params_copy, cap, "");
  char* bar = std::strchr(text, '|');
  if (bar == nullptr) return false;
  *bar = '\0';
  out.options = velmira::int_from_text(text);
  char* command = bar + 1;
  char* after = std::strchr(command, '|');
  if (after != nullptr) *after++ = '\0';
  if (command[0] == '\0') return false;
  out.command = command;
  if (after == nullptr) return true;
  velmira::copy_text(params_copy, cap, after);
  out.params = params_copy;
  char* size = after;
  char* first = std::strchr(size, '|');
  if (first != nullptr) *first++ = '\0';
  out.size = size;
  out.size_class = velmira::int_from_text(size);
  if (first == nullptr) return true;
  if (std::strcmp(command, velmira::kNoProcessing) == 0) {
    // A setting's value is the whole rest, bars included.
    out.second = first;
    return true;
  }
  char* second = std::strchr(first, '|');
  if (second != nullptr) *second++ = '\0';
  if (second == nullptr) {
    // Three fields after the command name the second parameter alone.
    out.second = value_or_null(first);
    return true;
  }
  out.first = value_or_null(first);
  out.second = value_or_null(second);
  return true;
}

}  // namespace agent
