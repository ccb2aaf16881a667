// JNI entry points of class Yol for the console settings.
#include "velmira/jni/jni_util.h"
#include "velmira/link/wallet_settings.h"
#include "velmira/settings/settings.h"
#include "velmira/xtier/xcache.h"

using namespace velmira;

extern "C" {

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getConsoleVersion)(JNIEnv*, jclass) {
  return settings::kConsoleVersion;
}

// The slot is passed on as given, and the answer of allow_request is returned without being
// interpreted here.
JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_allowRequest)(JNIEnv*, jclass, jint slot) {
  return settings::allow_request(slot);
}

// The level is loaded anew on each call and no copy is kept in this layer, so a change is seen by
// the next call.
JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getLogLevel)(JNIEnv*, jclass) {
  return yolloglevel.load();
}

// The new level goes through the settings function and is not stored from here, so any rule about
// accepted levels belongs there. Java receives whatever that function returns.
JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setLogLevel)(JNIEnv*, jclass, jint level) {
  return settings::set_log_level(level);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getXtierLogLevel)(JNIEnv*, jclass) {
  return yolxtierloglevel.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setXtierLogLevel)(JNIEnv*, jclass, jint level) {
  return settings::set_xtier_log_level(level);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getTimeout)(JNIEnv*, jclass) {
  return settings::yoltimeout.load();
}

// The number is handed on without scaling or a range check, as in the other setters, so a zero or
// negative value reaches the settings code unchanged.
JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setTimeout)(JNIEnv*, jclass, jint seconds) {
  return settings::set_timeout(seconds);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getLooptimeout)(JNIEnv*, jclass) {
  return settings::yollooptimeout.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setLooptimeout)(JNIEnv*, jclass, jint seconds) {
  return settings::set_loop_timeout(seconds);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getWarmBuffers)(JNIEnv*, jclass) {
  return settings::yolwarmbuffers.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setWarmBuffers)(JNIEnv*, jclass, jint count) {
  return settings::set_warm_buffers(count);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getXcacheLimit)(JNIEnv*, jclass) {
  return settings::yolxcachelimit.load();
}

// A lowered bound takes effect at once: the cache drops its oldest entries.
JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setXcacheLimit)(JNIEnv*, jclass, jint entries) {
  int stored = settings::set_xcache_limit(entries);
  xtier::trim_cache();
  return stored;
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_getAdmissionThreads)(JNIEnv*, jclass) {
  return settings::yoladmissionthreads.load();
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setAdmissionThreads)(JNIEnv*, jclass, jint count) {
  return settings::set_admission_threads(count);
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_getTlsGroups)(JNIEnv* env, jclass) {
  char groups[link::kTlsGroupsCap];
  link::tls_groups(groups, sizeof groups);
  return jni::new_string(env, groups);
}

JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_setTlsGroups)(JNIEnv* env, jclass, jstring groups) {
  jni::ArgText text(env, groups, false);
  return link::set_tls_groups(text.get()) ? 1 : 0;
}

}  // extern "C"
