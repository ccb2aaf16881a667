// Java strings from record text: the bytes are converted by the one rule
// of velmira/common/java_text.h, so that what Java is given converts back
// to the same bytes (ScopedRecordText) and finds its record.
#pragma once

#include <jni.h>

#include <string>

#include "velmira/common/java_text.h"
#include "velmira/jni/jni_util.h"

namespace velmira::jni {

// A Java string of text (null text gives ""); null only when the VM cannot
// make one, and then no exception is left pending.
inline jstring new_text_string(JNIEnv* env, const char* text) {
  if (text == nullptr) return new_string(env, "");
  return new_string(env, java_text_from_bytes(text).c_str());
}

}  // namespace velmira::jni
