// Library load: keeps the Java VM so that any thread can find its own JNI
// environment for callbacks into Java.
#include "velmira/jni/jni_util.h"
#include "velmira/jni/java_vm.h"

namespace velmira::jni {
JavaVM* java_vm = nullptr;

JNIEnv* current_env() {
  if (java_vm == nullptr) return nullptr;
  void* env = nullptr;
  if (java_vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

bool attach_current_thread(const char* name) {
  if (java_vm == nullptr) return false;
  JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>(name), nullptr};
  void* env = nullptr;
  return java_vm->AttachCurrentThreadAsDaemon(&env, &args) == JNI_OK;
}

void detach_current_thread() {
  if (java_vm != nullptr) java_vm->DetachCurrentThread();
}
}  // namespace velmira::jni

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  velmira::jni::java_vm = vm;
  return JNI_VERSION_1_6;
}
