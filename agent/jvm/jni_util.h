// Small helpers for the agent's JNI and JVMTI calls: every JNI call that
// may throw is followed by a check that clears the exception (the agent's
// calls never leave one pending for the application), local references
// live in a LocalFrame, and JVMTI memory is given back by JvmtiPtr.
//
// Any Java thread of the agent (the JNIEnv is the calling thread's).
#pragma once

#include <jni.h>
#include <jvmti.h>

#include <cstddef>

namespace agent {

// Pushes a local frame of capacity refs; pops it (freeing every local
// reference made since) on destruction. ok() is false when the push failed.
class LocalFrame {
 public:
  LocalFrame(JNIEnv* env, jint capacity);
  ~LocalFrame();
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;
  bool ok() const { return ok_; }

 private:
  JNIEnv* env_;
  bool ok_;
};

// JVMTI-allocated memory, deallocated on destruction.
template <typename T>
class JvmtiPtr {
 public:
  explicit JvmtiPtr(jvmtiEnv* jvmti) : jvmti_(jvmti) {}
  ~JvmtiPtr() {
    if (p_ != nullptr) jvmti_->Deallocate(reinterpret_cast<unsigned char*>(p_));
  }
  JvmtiPtr(const JvmtiPtr&) = delete;
  JvmtiPtr& operator=(const JvmtiPtr&) = delete;
  T** out() { return &p_; }
  T* get() const { return p_; }
  T& operator[](std::size_t i) const { return p_[i]; }

 private:
  jvmtiEnv* jvmti_;
  T* p_ = nullptr;
};

// True when no exception is pending; otherwise clears it and returns false.
bool jni_clear(JNIEnv* env);

// The text of a Java string (modified UTF-8) into out (cap bytes), cut to
// fit; empty for null. False when the string could not be read.
bool java_text(JNIEnv* env, jstring s, char* out, std::size_t cap);

// A JVMTI system property into out (cap bytes); empty when not set.
// JVMTI knows the VM's own properties and those given with -D.
void system_property(jvmtiEnv* jvmti, const char* name, char* out, std::size_t cap);

// System.getProperty(name) into out (cap bytes); empty when not set.
void java_property(JNIEnv* env, const char* name, char* out, std::size_t cap);

// The platform MXBean that the static ManagementFactory method getter
// (signature sig) returns, as a local reference; null after a failure.
jobject management_bean(JNIEnv* env, const char* getter, const char* sig);

// Calls an instance method by name; the result, or a default after a
// failure (the exception cleared).
jlong call_long(JNIEnv* env, jobject obj, const char* cls, const char* name, const char* sig);
jint call_int(JNIEnv* env, jobject obj, const char* cls, const char* name, const char* sig);
jobject call_object(JNIEnv* env, jobject obj, const char* cls, const char* name, const char* sig);

// The class name of klass into out.
void class_name(jvmtiEnv* jvmti, jclass klass, char* out, std::size_t cap);

}  // namespace agent
