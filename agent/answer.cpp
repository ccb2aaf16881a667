// Answer text.
#include "agent/answer.h"

#include <cstdarg>
#include <cstring>

#include "base/bounded_text.h"
#include "base/wire_format.h"

namespace agent {

namespace {

// Kept free for the cut mark, the US and the NUL.
constexpr std::size_t kReserve = sizeof kCutMark + 2;

}  // namespace

Answer::Answer(char* buf, std::size_t cap) : buf_(buf), cap_(cap) { clear(); }

void Answer::clear() {
  len_ = 0;
  cut_ = false;
  if (cap_ > 0) buf_[0] = '\0';
}

std::size_t Answer::room() const { return cap_ > len_ + kReserve ? cap_ - len_ - kReserve : 0; }

void Answer::add(const char* text) {
  if (cut_ || text == nullptr) return;
  const std::size_t n = std::strlen(text);
  if (n > room()) {
    cut_ = true;
    return;
  }
  std::memcpy(buf_ + len_, text, n);
  len_ += n;
  buf_[len_] = '\0';
}

void Answer::add_clean(const char* text, std::size_t max_len) {
  if (cut_ || text == nullptr) return;
  std::size_t n = strnlen(text, max_len);
  const bool shortened = text[n] != '\0';
  if (n > room()) {
    cut_ = true;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    buf_[len_ + i] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  len_ += n;
  buf_[len_] = '\0';
  if (shortened) add("...");
}

void Answer::addf(const char* fmt, ...) {
  if (cut_) return;
  char line[512];
  std::va_list ap;
  va_start(ap, fmt);
  velmira::vformat_text(line, sizeof line, fmt, ap);
  va_end(ap);
  add(line);
}

void Answer::add_char(char c) {
  if (cut_) return;
  if (room() < 1) {
    cut_ = true;
    return;
  }
  buf_[len_++] = c;
  buf_[len_] = '\0';
}

void Answer::finish() {
  // The reserve always holds the mark and the US.
  if (cut_) {
    std::memcpy(buf_ + len_, kCutMark, sizeof kCutMark - 1);
    len_ += sizeof kCutMark - 1;
  }
  buf_[len_++] = velmira::kUS;
  buf_[len_] = '\0';
}

void Answer::adopt_written() {
  if (cap_ == 0) return;
  len_ = strnlen(buf_, cap_ - 1);
  if (len_ + kReserve > cap_) len_ = cap_ > kReserve ? cap_ - kReserve : 0;
  buf_[len_] = '\0';
}

void Answer::error(const char* text) {
  clear();
  add("ERROR: ");
  add_clean(text);
  finish();
}

}  // namespace agent
