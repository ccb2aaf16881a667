// JNI calls into the console's Yollisten callbacks.
#include "velmira/jni/host_callbacks_jni.h"

#include <atomic>
#include "base/mutex.h"
#include <string>

#include "velmira/common/console_messages.h"
#include "velmira/jni/java_vm.h"
#include "velmira/common/java_text.h"
#include "velmira/jni/jni_util.h"
#include "velmira/jni/text_result.h"
#include "velmira/link/registration_parse.h"

namespace velmira::jni {

namespace {

// Calls static methods of one Java class on behalf of native code. attach keeps a global reference
// to the class, each callback looks its method up on first use, and detach drops both. mu_ ties
// them together: callbacks hold it as readers through the whole Java call, attach and detach as
// writers, so the class reference cannot go away under a running call. Before attach, after detach
// or on a thread without a JNIEnv no Java method is called, and the return value says so.
constexpr char kInformAgentConnectSig[] =
    "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIILjava/lang/String;"
    "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
    "Ljava/lang/String;Ljava/lang/String;I)Ljava/lang/String;";

Mutex id_lock;  // orders the one-time stores of the cached method ids

// A static method of cls, or null; the NoSuchMethodError is cleared.
jmethodID find_static(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  jmethodID id = env->GetStaticMethodID(cls, name, sig);
  if (id == nullptr && env->ExceptionCheck()) env->ExceptionClear();
  return id;
}

// A Java string of record text (null for null); never leaves an exception
// pending.
jstring make_string(JNIEnv* env, const char* text) {
  return text != nullptr ? new_text_string(env, text) : nullptr;
}

// Writes the pending exception's description, which also clears it.
void describe_exception(JNIEnv* env) {
  if (!env->ExceptionCheck()) return;
  env->ExceptionDescribe();
  env->ExceptionClear();
}

// The record bytes of a returned Java string, at most max of them; deletes
// the reference.
void take_string(JNIEnv* env, jobject result, std::string* out, std::size_t max) {
  // The guard deletes the reference on the early return too.
  ScopedLocalRef<jobject> ref(env, result);
  jstring s = static_cast<jstring>(result);
  const char* chars = env->GetStringUTFChars(s, nullptr);
  if (chars == nullptr) {
    describe_exception(env);
    out->clear();
    return;
  }
  out->assign(bytes_from_java_text(chars));
  // The cut comes after the conversion, so max counts record bytes, not the bytes of Java's
  // modified UTF-8.
  if (out->size() > max) out->resize(max);
  env->ReleaseStringUTFChars(s, chars);
}

}  // namespace

JniHostCallbacks& jni_host_callbacks() {
  static JniHostCallbacks instance;
  return instance;
}

// Waits for running callbacks before it swaps the class. The method ids belong to the old class
// and are reset with it; the next callback looks its own up anew.
void JniHostCallbacks::attach(JNIEnv* env, jclass cls) {
  WriterLock hold(mu_);
  if (yolcons_class_ != nullptr) env->DeleteGlobalRef(yolcons_class_);
  yolcons_class_ = static_cast<jclass>(env->NewGlobalRef(cls));
  informAgentConnectmethodID_ = nullptr;
  deleteAgentMethodID_ = nullptr;
  getActiveRulesMethodID_ = nullptr;
}

// May be repeated: a second call finds no reference to delete.
void JniHostCallbacks::detach(JNIEnv* env) {
  WriterLock hold(mu_);
  if (yolcons_class_ != nullptr) env->DeleteGlobalRef(yolcons_class_);
  yolcons_class_ = nullptr;
  informAgentConnectmethodID_ = nullptr;
  deleteAgentMethodID_ = nullptr;
  getActiveRulesMethodID_ = nullptr;
}

// Callers hold mu_ only as readers, so several may arrive at once; id_lock keeps the check and the
// store together. A failed lookup leaves the slot null and is tried again on the next call.
jmethodID JniHostCallbacks::cached_method(JNIEnv* env, jmethodID* slot, const char* name, const char* sig) {
  MutexLock once(id_lock);
  if (*slot == nullptr) *slot = find_static(env, yolcons_class_, name, sig);
  return *slot;
}

registry::HostCallbacks::Result JniHostCallbacks::inform_agent_connect(const registry::AgentConnectInfo& i,
                                                             std::string* answer) {
  ReaderLock hold(mu_);
  JNIEnv* env = current_env();
  if (env == nullptr || yolcons_class_ == nullptr) return Result::kMissing;
  jmethodID id = cached_method(env, &informAgentConnectmethodID_, "informAgentConnect", kInformAgentConnectSig);
  if (id == nullptr) return Result::kMissing;

  ScopedLocalRef<jstring> host(env, make_string(env, i.hostName));
  ScopedLocalRef<jstring> agent(env, make_string(env, i.agentId));
  ScopedLocalRef<jstring> status(env, make_string(env, i.status));
  ScopedLocalRef<jstring> os(env, make_string(env, i.osName));
  ScopedLocalRef<jstring> user(env, make_string(env, i.userName));
  ScopedLocalRef<jstring> addresses(env, make_string(env, i.addresses));
  ScopedLocalRef<jstring> jvm_id(env, make_string(env, i.jvmIdSysProp));
  ScopedLocalRef<jstring> group_id(env, make_string(env, i.jvmGroupIdSysProp));
  ScopedLocalRef<jstring> pool(env, make_string(env, i.pool));
  ScopedLocalRef<jstring> input(env, make_string(env, i.inputArguments));
  // The call is variadic, so the compiler does not check the arguments against
  // kInformAgentConnectSig: one int, three strings, three ints, seven strings, one int. Change
  // both together.
  jobject result = env->CallStaticObjectMethod(
      yolcons_class_, id, static_cast<jint>(i.index), host.get(), agent.get(), status.get(),
      static_cast<jint>(i.logLevel), static_cast<jint>(i.maxHeap), static_cast<jint>(i.cpuCount),
      os.get(), user.get(), addresses.get(), jvm_id.get(), group_id.get(), pool.get(), input.get(),
      static_cast<jint>(i.optimizationLevel));
  // A pending exception has to be cleared before take_string makes further JNI calls.
  if (env->ExceptionCheck()) {
    cons_msg("Exception Occured\n");
    describe_exception(env);
  }
  if (result == nullptr) return Result::kNull;
  take_string(env, result, answer, link::kConnectAnswerMax);
  return Result::kOk;
}

// True means that the Java method was called, even if it threw; false means that it could not be
// reached.
bool JniHostCallbacks::delete_agent(int index) {
  ReaderLock hold(mu_);
  JNIEnv* env = current_env();
  if (env == nullptr || yolcons_class_ == nullptr) return false;
  jmethodID id = cached_method(env, &deleteAgentMethodID_, "deleteAgent", "(I)V");
  if (id == nullptr) return false;
  env->CallStaticVoidMethod(yolcons_class_, id, static_cast<jint>(index));
  describe_exception(env);
  return true;
}

registry::HostCallbacks::Result JniHostCallbacks::get_active_rules(std::string* rules) {
  ReaderLock hold(mu_);
  JNIEnv* env = current_env();
  if (env == nullptr || yolcons_class_ == nullptr) return Result::kMissing;
  jmethodID id = cached_method(env, &getActiveRulesMethodID_, "getActiveRules", "()Ljava/lang/String;");
  if (id == nullptr) return Result::kMissing;
  jobject result = env->CallStaticObjectMethod(yolcons_class_, id);
  describe_exception(env);
  if (result == nullptr) return Result::kNull;
  // The largest size_t as the limit means that the rules are never cut.
  take_string(env, result, rules, static_cast<std::size_t>(-1));
  return Result::kOk;
}

}  // namespace velmira::jni
