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
