// JNI entry points of class Yol for the alerts and utilities: the alarm
// trap, the string transform and the quick hash.
#include <ctime>
#include <vector>

#include "velmira/jni/jni_util.h"
#include "velmira/transform/quick_hash.h"
#include "velmira/transform/transform.h"
#include "velmira/trap/alarm_trap.h"
#include "velmira/trap/snmp_args.h"
#include "base/bounded_text.h"

using namespace velmira;
using velmira::jni::ScopedUtfChars;

namespace {

// The text of a Java string as the trap carries it: its modified UTF-8
// (the bytes GetStringUTFChars gives), cut at 255 bytes; null is the empty
// text. A string short enough to fit whole (at most 3 bytes per unit) is
// copied straight into this buffer, without a copy made by the VM.
class TrapText {
 public:
  static constexpr jsize kWholeUnits = (trap::kSnmpArgSize - 1) / 3;

  TrapText(JNIEnv* env, jstring s) {
    text_[0] = '\0';
    if (s == nullptr) return;
    const jsize units = env->GetStringLength(s);
    if (units <= kWholeUnits) {
      const jsize bytes = env->GetStringUTFLength(s);
      if (bytes >= 0 && static_cast<std::size_t>(bytes) < sizeof text_) {
        env->GetStringUTFRegion(s, 0, units, text_);
        text_[bytes] = '\0';
        if (!env->ExceptionCheck()) return;
        env->ExceptionClear();
      }
    }
    ScopedUtfChars utf(env, s);
    copy_text(text_, utf.str());
  }

  const char* str() const { return text_; }

 private:
  char text_[trap::kSnmpArgSize];
};

// Today's date text, formatted again only when the second changes.
const char* date_now() {
  thread_local std::time_t second = -1;
  thread_local char text[32];
  const std::time_t now = std::time(nullptr);
  if (now != second) {
    trap::trap_date_text(now, text, sizeof text);
    second = now;
  }
  return text;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL VELMIRA_REMOTE(Yol_yolSendSNMP)(JNIEnv* env, jclass, jstring station,
                                                       jstring description, jstring jvm_host,
                                                       jstring jvm_id) {
  const TrapText station_text(env, station);
  const TrapText description_text(env, description);
  const TrapText host_text(env, jvm_host);
  const TrapText id_text(env, jvm_id);
  trap::send_alarm_trap(
      {station_text.str(), description_text.str(), host_text.str(), id_text.str(), date_now()});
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
