// Helpers for the JNI layer: scoped access to Java texts and arrays that is
// released on every path, and the JNI names of the Java classes.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "velmira/common/java_text.h"

#define VELMIRA_REMOTE(name) Java_zarnek_tolvam_e2e_model_qm7x_remote_##name
#define VELMIRA_COMMON(name) Java_zarnek_tolvam_e2e_model_qm7x_common_##name

namespace velmira::jni {

// The modified-UTF-8 bytes of a Java string for the life of the object.
// A null string gives null from get() and "" from str().
class ScopedUtfChars {
 public:
  ScopedUtfChars(JNIEnv* env, jstring s) : env_(env), s_(s) {
    if (s_ != nullptr) chars_ = env_->GetStringUTFChars(s_, nullptr);
  }
  ~ScopedUtfChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(s_, chars_);
  }
  ScopedUtfChars(const ScopedUtfChars&) = delete;
  ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;

  const char* get() const { return chars_; }
  const char* str() const { return chars_ != nullptr ? chars_ : ""; }
  bool is_null() const { return chars_ == nullptr; }
  std::size_t size() const { return chars_ != nullptr ? std::strlen(chars_) : 0; }

 private:
  JNIEnv* env_;
  jstring s_;
  const char* chars_ = nullptr;
};

// The record bytes of a Java string that names or is compared with record
// text (velmira/common/java_text.h). A null string gives null from get()
// and "" from str().
class ScopedRecordText {
 public:
  ScopedRecordText(JNIEnv* env, jstring s) {
    ScopedUtfChars utf(env, s);
    is_null_ = utf.is_null();
    if (!is_null_) bytes_ = bytes_from_java_text(utf.get());
  }
  const char* get() const { return is_null_ ? nullptr : bytes_.c_str(); }
  const char* str() const { return bytes_.c_str(); }
  bool is_null() const { return is_null_; }

 private:
  std::string bytes_;
  bool is_null_ = true;
};

// The modified-UTF-8 bytes of a Java string argument, or with record_bytes
// its record bytes (velmira/common/java_text.h). A short text is copied
// into the object itself (GetStringUTFRegion), so the common call costs no
// allocation; a longer one is taken with GetStringUTFChars. A null string,
// or one the VM cannot give, gives null from get().
class ArgText {
 public:
  ArgText(JNIEnv* env, jstring s, bool record_bytes) : env_(env), s_(s) {
    if (s_ == nullptr) return;
    const jsize utf_len = env_->GetStringUTFLength(s_);
    if (utf_len >= 0 && static_cast<std::size_t>(utf_len) < sizeof inline_) {
      env_->GetStringUTFRegion(s_, 0, env_->GetStringLength(s_), inline_);
      if (env_->ExceptionCheck()) {
        env_->ExceptionClear();
        return;
      }
      inline_[utf_len] = '\0';
      text_ = inline_;
    } else {
      chars_ = env_->GetStringUTFChars(s_, nullptr);
      if (chars_ == nullptr) {
        if (env_->ExceptionCheck()) env_->ExceptionClear();
        return;
      }
      text_ = chars_;
    }
    utf_size_ = static_cast<std::size_t>(utf_len);
    if (record_bytes && !is_ascii(text_)) {
      bytes_ = bytes_from_java_text(text_);
      text_ = bytes_.c_str();
    }
  }
  ~ArgText() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(s_, chars_);
  }
  ArgText(const ArgText&) = delete;
  ArgText& operator=(const ArgText&) = delete;

  const char* get() const { return text_; }
  // Bytes of the modified UTF-8 as the VM gives it (0 for null).
  std::size_t utf_size() const { return utf_size_; }

 private:
  static bool is_ascii(const char* t) {
    for (; *t != '\0'; ++t) {
      if (static_cast<unsigned char>(*t) >= 0x80) return false;
    }
    return true;
  }

  JNIEnv* env_;
  jstring s_;
  const char* chars_ = nullptr;  // from GetStringUTFChars, released at the end
  const char* text_ = nullptr;
  std::size_t utf_size_ = 0;
  std::string bytes_;
  char inline_[256];
};

// A local reference deleted when the object goes out of scope.
template <typename T>
class ScopedLocalRef {
 public:
  ScopedLocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  ~ScopedLocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  ScopedLocalRef(const ScopedLocalRef&) = delete;
  ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;
  T get() const { return ref_; }

 private:
  JNIEnv* env_;
  T ref_;
};

// NewStringUTF that never leaves an exception pending: on failure the
// exception is described and cleared, and null is returned.
inline jstring new_string(JNIEnv* env, const char* text) {
  jstring s = env->NewStringUTF(text != nullptr ? text : "");
  if (s == nullptr && env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
  return s;
}

}  // namespace velmira::jni
