// JNI entry points of class Yol for the agent queries, heap dumps and
// active-thread rules.
#include "velmira/dispatch/active_rules.h"
#include "velmira/dispatch/heap_dump.h"
#include "velmira/dispatch/pool_queries.h"
#include "velmira/jni/jni_util.h"
#include "velmira/jni/text_result.h"

using namespace velmira;
using velmira::jni::new_text_string;
using velmira::jni::ScopedRecordText;
using velmira::jni::ScopedUtfChars;

extern "C" {

// The two arguments are read differently: the address is converted to record bytes, while the port
// stays modified UTF-8. Null becomes "" for either one.
JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_getJVM)(JNIEnv* env, jclass, jstring ip,
                                                     jstring rmi_port) {
  ScopedRecordText ip_text(env, ip);
  ScopedUtfChars port_text(env, rmi_port);
  return new_text_string(env, dispatch::getJVM(ip_text.str(), port_text.str()).c_str());
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_getJvmPoolName)(JNIEnv* env, jclass, jint slot) {
  return new_text_string(env, dispatch::getJvmPoolName(slot).c_str());
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_getJvmName)(JNIEnv* env, jclass, jint slot) {
  auto name = dispatch::getJvmName(slot);
  // An empty optional gives Java null, which keeps "no name" apart from a name that is the empty
  // string. Null also comes back when the VM cannot make the string, so the caller cannot tell
  // these two cases apart.
  return name ? new_text_string(env, name->c_str()) : nullptr;
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getYolJvmId)(JNIEnv*, jclass, jint slot) {
  return dispatch::getYolJvmId(slot);
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_getYolJvmHostname)(JNIEnv* env, jclass, jint slot) {
  auto host = dispatch::getYolJvmHostname(slot);
  return host ? new_text_string(env, host->c_str()) : nullptr;
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_getJvmIP)(JNIEnv* env, jclass, jint slot) {
  return new_text_string(env, dispatch::getJvmIP(slot).c_str());
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_allowHeapDump)(JNIEnv* env, jclass, jint slot) {
  // The answer is handed on directly as a C string. Because of new_text_string, a null answer
  // would reach Java as "" and not as null.
  return new_text_string(env, dispatch::allowHeapDump(slot));
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_isDumpingHeap)(JNIEnv*, jclass, jint slot) {
  return dispatch::isDumpingHeap(slot);
}

// The VM finds this function by its exported name, so the Java method and this name must change
// together, or the call ends in an UnsatisfiedLinkError. Null rules are pushed as "".
JNIEXPORT void JNICALL VELMIRA_REMOTE(Yol_yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms)(
    JNIEnv* env, jclass, jstring rules) {
  ScopedUtfChars text(env, rules);
  dispatch::push_active_thread_rules(text.str());
}

}  // extern "C"
