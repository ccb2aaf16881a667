// JNI entry points of class Yol for the alerts and utilities: the alarm
// trap, the string transform and the quick hash.
#include <ctime>
#include <memory>
#include <vector>

#include "velmira/jni/jni_util.h"
#include "velmira/transform/quick_hash.h"
#include "velmira/transform/transform.h"
#include "velmira/trap/snmp_args.h"
#include "velmira/trap/snmp_trap.h"

using namespace velmira;
using velmira::jni::ScopedUtfChars;

extern "C" {

JNIEXPORT void JNICALL VELMIRA_REMOTE(Yol_yolSendSNMP)(JNIEnv* env, jclass, jstring station,
                                                       jstring description, jstring jvm_host,
                                                       jstring jvm_id) {
  ScopedUtfChars station_text(env, station);
  ScopedUtfChars description_text(env, description);
  ScopedUtfChars host_text(env, jvm_host);
  ScopedUtfChars id_text(env, jvm_id);
  char date[32];
  trap::trap_date_text(std::time(nullptr), date, sizeof date);
  auto argv = std::make_unique<trap::SnmpArgVector>();
  int argc = trap::fill_trap_arguments(
      *argv, {station_text.str(), description_text.str(), host_text.str(), id_text.str(), date});
  trap::yol_send_snmp(argc, *argv);
}

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(Yol_transform)(JNIEnv* env, jclass, jstring input,
                                                        jstring key, jstring mode) {
  if (input == nullptr || key == nullptr || mode == nullptr) return input;
  ScopedUtfChars input_text(env, input);
  ScopedUtfChars key_text(env, key);
  ScopedUtfChars mode_text(env, mode);
  if (input_text.is_null() || key_text.is_null() || mode_text.is_null()) return input;
  transform::TransformResult r =
      transform::transform(input_text.str(), key_text.str(), mode_text.str());
  if (r.unchanged) return input;
  return jni::new_string(env, r.text.c_str());
}

// The units are copied out with GetStringRegion rather than read in place,
// so that nothing depends on how a JVM lays out its strings. A count beyond
// the string's length gives 0, as for units that cannot be obtained.
JNIEXPORT jint JNICALL VELMIRA_REMOTE(Yol_quickHash)(JNIEnv* env, jclass, jstring text,
                                                     jint count) {
  if (text == nullptr || count <= 0) return 0;
  if (count > env->GetStringLength(text)) return 0;
  std::vector<jchar> units(static_cast<std::size_t>(count));
  env->GetStringRegion(text, 0, count, units.data());
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return 0;
  }
  static_assert(sizeof(jchar) == sizeof(std::uint16_t));
  return transform::quick_hash(reinterpret_cast<const std::uint16_t*>(units.data()), units.size());
}

}  // extern "C"
