// JNI entry points of class Yol for the console settings.
#include "velmira/jni/jni_util.h"
#include "velmira/settings/settings.h"

using namespace velmira;

extern "C" {

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getConsoleVersion)(JNIEnv*, jclass) {
  return kConsoleVersion;
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_allowRequest)(JNIEnv*, jclass, jint slot) {
  return allow_request(slot);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getLogLevel)(JNIEnv*, jclass) {
  return yolloglevel.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setLogLevel)(JNIEnv*, jclass, jint level) {
  return set_log_level(level);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getXtierLogLevel)(JNIEnv*, jclass) {
  return yolxtierloglevel.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setXtierLogLevel)(JNIEnv*, jclass, jint level) {
  return set_xtier_log_level(level);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getTimeout)(JNIEnv*, jclass) {
  return yoltimeout.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setTimeout)(JNIEnv*, jclass, jint seconds) {
  return set_timeout(seconds);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getLooptimeout)(JNIEnv*, jclass) {
  return yollooptimeout.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setLooptimeout)(JNIEnv*, jclass, jint seconds) {
  return set_loop_timeout(seconds);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getWarmBuffers)(JNIEnv*, jclass) {
  return yolwarmbuffers.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setWarmBuffers)(JNIEnv*, jclass, jint count) {
  return set_warm_buffers(count);
}

}  // extern "C"
