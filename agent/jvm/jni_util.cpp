// JNI and JVMTI helpers.
#include "agent/jvm/jni_util.h"

#include "agent/type_names.h"
#include "base/bounded_text.h"

namespace agent {

LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : env_(env), ok_(env->PushLocalFrame(capacity) == 0) {
  if (!ok_) jni_clear(env_);
}

LocalFrame::~LocalFrame() {
  if (ok_) env_->PopLocalFrame(nullptr);
}

bool jni_clear(JNIEnv* env) {
  if (!env->ExceptionCheck()) return true;
  env->ExceptionClear();
  return false;
}

bool java_text(JNIEnv* env, jstring s, char* out, std::size_t cap) {
  velmira::copy_text(out, cap, "");
  if (s == nullptr) return true;
  const char* utf = env->GetStringUTFChars(s, nullptr);
  if (utf == nullptr) {
    jni_clear(env);
    return false;
  }
  velmira::copy_text(out, cap, utf);
  env->ReleaseStringUTFChars(s, utf);
  return true;
}

void system_property(jvmtiEnv* jvmti, const char* name, char* out, std::size_t cap) {
  velmira::copy_text(out, cap, "");
  JvmtiPtr<char> value(jvmti);
  if (jvmti->GetSystemProperty(name, value.out()) == JVMTI_ERROR_NONE && value.get() != nullptr)
    velmira::copy_text(out, cap, value.get());
}

void java_property(JNIEnv* env, const char* name, char* out, std::size_t cap) {
  velmira::copy_text(out, cap, "");
  LocalFrame frame(env, 8);
  if (!frame.ok()) return;
  jclass system = env->FindClass("java/lang/System");
  if (system == nullptr) {
    jni_clear(env);
    return;
  }
  jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  if (get == nullptr) {
    jni_clear(env);
    return;
  }
  jstring key = env->NewStringUTF(name);
  if (key == nullptr) {
    jni_clear(env);
    return;
  }
  jobject value = env->CallStaticObjectMethod(system, get, key);
  if (!jni_clear(env)) return;
  java_text(env, static_cast<jstring>(value), out, cap);
}

jobject management_bean(JNIEnv* env, const char* getter, const char* sig) {
  jclass factory = env->FindClass("java/lang/management/ManagementFactory");
  if (factory == nullptr) {
    jni_clear(env);
    return nullptr;
  }
  jmethodID m = env->GetStaticMethodID(factory, getter, sig);
  if (m == nullptr) {
    jni_clear(env);
    env->DeleteLocalRef(factory);
    return nullptr;
  }
  jobject bean = env->CallStaticObjectMethod(factory, m);
  env->DeleteLocalRef(factory);
  if (!jni_clear(env)) return nullptr;
  return bean;
}

namespace {

jmethodID method(JNIEnv* env, const char* cls, const char* name, const char* sig) {
  jclass c = env->FindClass(cls);
  if (c == nullptr) {
    jni_clear(env);
    return nullptr;
  }
  jmethodID m = env->GetMethodID(c, name, sig);
  env->DeleteLocalRef(c);
  if (m == nullptr) jni_clear(env);
  return m;
}

}  // namespace

jlong call_long(JNIEnv* env, jobject obj, const char* cls, const char* name, const char* sig) {
  if (obj == nullptr) return -1;
  jmethodID m = method(env, cls, name, sig);
  if (m == nullptr) return -1;
  jlong v = env->CallLongMethod(obj, m);
  return jni_clear(env) ? v : -1;
}

jint call_int(JNIEnv* env, jobject obj, const char* cls, const char* name, const char* sig) {
  if (obj == nullptr) return -1;
  jmethodID m = method(env, cls, name, sig);
  if (m == nullptr) return -1;
  jint v = env->CallIntMethod(obj, m);
  return jni_clear(env) ? v : -1;
}

jobject call_object(JNIEnv* env, jobject obj, const char* cls, const char* name, const char* sig) {
  if (obj == nullptr) return nullptr;
  jmethodID m = method(env, cls, name, sig);
  if (m == nullptr) return nullptr;
  jobject v = env->CallObjectMethod(obj, m);
  return jni_clear(env) ? v : nullptr;
}

void class_name(jvmtiEnv* jvmti, jclass klass, char* out, std::size_t cap) {
  JvmtiPtr<char> sig(jvmti);
  if (klass == nullptr || jvmti->GetClassSignature(klass, sig.out(), nullptr) != JVMTI_ERROR_NONE) {
    velmira::copy_text(out, cap, "?");
    return;
  }
  class_name_from_signature(sig.get(), out, cap);
}

}  // namespace agent
