// The text of one Yol.yolreq argument, read with as few calls into the VM
// as the request path allows: a string of up to kUnits UTF-16 units is
// copied out with GetStringRegion and encoded here into modified UTF-8
// (the bytes GetStringUTFChars gives: each unit on its own, U+0000 as
// C0 80, the halves of a surrogate pair as three bytes each); a longer one
// is taken with ArgText. With record_bytes the text becomes its record
// bytes (velmira/common/java_text.h).
//
// One object per argument and call; the calling thread only.
#pragma once

#include <jni.h>

#include <cstddef>
#include <optional>
#include <string>

#include "velmira/common/java_text.h"
#include "velmira/jni/jni_util.h"

namespace velmira::jni {

class RequestArgText {
 public:
  static constexpr jsize kUnits = 255;

  // Reads s (null gives null from get()); a long string the VM cannot give
  // gives null as well, with no exception left pending.
  void read(JNIEnv* env, jstring s, bool record_bytes) {
    if (s == nullptr) return;
    const jsize units = env->GetStringLength(s);
    if (units > kUnits) {
      long_.emplace(env, s, record_bytes);
      text_ = long_->get();
      utf_size_ = long_->utf_size();
      return;
    }
    // The whole of an immutable string: the region is always in bounds, so
    // the call cannot throw.
    jchar chars[kUnits];
    env->GetStringRegion(s, 0, units, chars);
    bool ascii = true;
    std::size_t n = 0;
    for (jsize i = 0; i < units; ++i) {
      const unsigned c = chars[i];
      if (c >= 0x01 && c <= 0x7F) {
        inline_[n++] = static_cast<char>(c);
        continue;
      }
      ascii = false;
      if (c <= 0x7FF) {
        inline_[n++] = static_cast<char>(0xC0 | (c >> 6));
      } else {
        inline_[n++] = static_cast<char>(0xE0 | (c >> 12));
        inline_[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      inline_[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    inline_[n] = '\0';
    utf_size_ = n;
    text_ = inline_;
    if (record_bytes && !ascii) {
      bytes_ = bytes_from_java_text(std::string_view(inline_, n));
      text_ = bytes_.c_str();
    }
  }

  const char* get() const { return text_; }
  // Bytes of the modified UTF-8 (0 for null).
  std::size_t utf_size() const { return utf_size_; }

 private:
  const char* text_ = nullptr;
  std::size_t utf_size_ = 0;
  std::string bytes_;
  std::optional<ArgText> long_;
  char inline_[3 * kUnits + 1];
};

}  // namespace velmira::jni
