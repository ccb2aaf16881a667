// Java strings from native text that may come from an agent. Valid
// modified UTF-8 goes through NewStringUTF; other bytes are taken as
// Latin-1 (one character per byte), as in the request results, so that
// foreign bytes never reach NewStringUTF.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "velmira/jni/jni_util.h"

namespace velmira::jni {

// True when the NUL-terminated text is valid modified UTF-8.
inline bool is_modified_utf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    unsigned char c = *p;
    int more;
    if (c < 0x80) {
      more = 0;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

// A Java string of text (null text gives ""); null only when the VM cannot
// make one, and then no exception is left pending.
inline jstring new_text_string(JNIEnv* env, const char* text) {
  if (text == nullptr || is_modified_utf8(text)) return new_string(env, text);
  std::size_t n = std::strlen(text);
  std::vector<jchar> wide(n);
  for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  jstring s = env->NewString(wide.data(), static_cast<jsize>(n));
  if (s == nullptr && env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
  return s;
}

}  // namespace velmira::jni
