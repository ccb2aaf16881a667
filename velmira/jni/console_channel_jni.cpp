// The console message channel through Java's systemErrPrintln.
#include "velmira/jni/console_channel_jni.h"

#include "base/mutex.h"

#include "velmira/common/console_messages.h"
#include "velmira/jni/java_vm.h"
#include "velmira/jni/jni_util.h"

namespace velmira::jni {

namespace {

// The console class and its method: set and cleared under writeMutex, read
// by write_cons_err, which runs with writeMutex held.
jclass channel_class GUARDED_BY(writeMutex) = nullptr;

// Hands one line to the console on the calling thread. A thread that is not
// attached to the VM (the admission thread) cannot call Java: false, and
// the line goes to the standard error stream. The Java call runs under
// writeMutex (console_messages.h says what that asks of it). Reached
// through the ConsoleChannel pointer, which the analysis cannot follow: the
// caller's hold is asserted.
bool write_cons_err(const char* text) {
  writeMutex.assert_held();
  jmethodID id = static_cast<jmethodID>(JavaWriteConsErr);
  JNIEnv* env = current_env();
  if (env == nullptr || id == nullptr || channel_class == nullptr) return false;
  jstring line = new_string(env, java_text_from_bytes(text).c_str());
  if (line == nullptr) return false;
  env->CallStaticVoidMethod(channel_class, id, line);
  bool ok = !env->ExceptionCheck();
  if (!ok) env->ExceptionClear();
  env->DeleteLocalRef(line);
  return ok;
}

}  // namespace

void open_console_channel(JNIEnv* env, jclass cls) {
  close_console_channel(env);
  if (cls == nullptr) return;
  jmethodID id = env->GetStaticMethodID(cls, "systemErrPrintln", "(Ljava/lang/String;)V");
  if (id == nullptr) {
    env->ExceptionClear();
    return;
  }
  jclass held = static_cast<jclass>(env->NewGlobalRef(cls));
  if (held == nullptr) return;
  {
    MutexLock hold(writeMutex);
    channel_class = held;
    JavaWriteConsErr = id;
  }
  set_console_channel(write_cons_err);
}

void close_console_channel(JNIEnv* env) {
  set_console_channel(nullptr);
  jclass old;
  {
    MutexLock hold(writeMutex);
    old = channel_class;
    channel_class = nullptr;
    JavaWriteConsErr = nullptr;
  }
  if (old != nullptr) env->DeleteGlobalRef(old);
}

}  // namespace velmira::jni
