// JNI entry points of class Yollisten for the agents' pool, name and
// settings.
#include "velmira/dispatch/pool_queries.h"
#include "velmira/dispatch/update_jvm.h"
#include "velmira/jni/jni_util.h"
#include "velmira/jni/text_result.h"

using namespace velmira;
using velmira::jni::new_text_string;
using velmira::jni::ScopedRecordText;
using velmira::jni::ScopedUtfChars;

extern "C" {

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yollisten_updateJVM)(JNIEnv* env, jclass, jint java_jvm_id,
                                                           jstring pool, jint log_level,
                                                           jstring heap_dir, jstring jvm_name) {
  // The pool and JVM name are record texts; the heap directory only goes
  // to the agent.
  ScopedRecordText pool_text(env, pool);
  ScopedUtfChars dir_text(env, heap_dir);
  ScopedRecordText name_text(env, jvm_name);
  return dispatch::updateJVM(java_jvm_id, pool_text.str(), log_level, dir_text.str(),
                             name_text.str());
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yollisten_jvmsInPool)(JNIEnv* env, jclass, jstring pool) {
  ScopedRecordText pool_text(env, pool);
  return new_text_string(env, dispatch::jvmsInPool(pool_text.str()).c_str());
}

}  // extern "C"
