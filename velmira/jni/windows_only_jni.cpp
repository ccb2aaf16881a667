// JNI entry points that only the Windows build exports; the Linux library
// keeps the code below them unexported.
#include "velmira/dispatch/pool_queries.h"
#include "velmira/dispatch/temp_dir.h"
#include "velmira/jni/jni_util.h"
#include "velmira/jni/text_result.h"

using namespace velmira;
using velmira::jni::new_text_string;
using velmira::jni::ScopedRecordText;

extern "C" {

// The active list is searched with record bytes, so both texts are converted first. A null Java
// string reaches the query as "" and not as a null pointer.
JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_getJvmIdFromActiveList)(JNIEnv* env, jclass, jstring machine,
                                                                     jstring port) {
  ScopedRecordText machine_text(env, machine);
  ScopedRecordText port_text(env, port);
  // The query's result stays alive until the end of this full expression, so c_str() holds while
  // the Java string is made from it.
  return new_text_string(env, dispatch::getJvmIdFromActiveList(machine_text.str(), port_text.str()).c_str());
}

// The slot is not range-checked at this layer: dispatch gets the number just as Java passed it.
JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getjvmOptimizationlevel)(JNIEnv*, jclass, jint slot) {
  return dispatch::getjvmOptimizationlevel(slot);
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_getTemp)(JNIEnv* env, jclass) {
  return new_text_string(env, dispatch::getTemp().c_str());
}

// Both texts are converted to record bytes, with "" for null, and the result code goes back to
// Java unchanged.
JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yollisten_checkDorvat)(JNIEnv* env, jclass, jstring host, jstring user) {
  ScopedRecordText host_text(env, host);
  ScopedRecordText user_text(env, user);
  return dispatch::checkDorvat(host_text.str(), user_text.str());
}

}  // extern "C"
