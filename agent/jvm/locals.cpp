// Local variables of frames.
#include "agent/jvm/locals.h"

#include <cstring>
#include <vector>

#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/jvm/suspend.h"
#include "agent/jvm/threads.h"
#include "agent/type_names.h"
#include "base/bounded_text.h"
#include "base/int_text.h"

namespace agent {

namespace {

constexpr char kNotAvailable[] =
    "local variables are not available: the JVM gives them only to an agent loaded at start (-agentpath)";

void add_object(JNIEnv* env, jobject obj, Answer& a) {
  if (obj == nullptr) {
    a.add("null");
    return;
  }
  jvmtiEnv* jvmti = g_jvm.jvmti;
  jclass klass = env->GetObjectClass(obj);
  char cls[256];
  class_name(jvmti, klass, cls, sizeof cls);
  JvmtiPtr<char> sig(jvmti);
  const bool have_sig = jvmti->GetClassSignature(klass, sig.out(), nullptr) == JVMTI_ERROR_NONE;
  env->DeleteLocalRef(klass);
  if (std::strcmp(cls, "java.lang.String") == 0) {
    const char* utf = env->GetStringUTFChars(static_cast<jstring>(obj), nullptr);
    if (utf == nullptr) {
      jni_clear(env);
      a.add("\"?\"");
      return;
    }
    a.add("\"");
    a.add_clean(utf, kStringShown);
    a.add("\"");
    env->ReleaseStringUTFChars(static_cast<jstring>(obj), utf);
    return;
  }
  if (have_sig && sig.get()[0] == '[') {
    const jsize len = env->GetArrayLength(static_cast<jarray>(obj));
    char elem[256];
    class_name_from_signature(sig.get() + 1, elem, sizeof elem);
    a.add_clean(elem);
    a.addf("[%d]", static_cast<int>(len));
    const int shown = len < kArrayShown ? static_cast<int>(len) : kArrayShown;
    const char kind = sig.get()[1];
    if (shown > 0 && kind != 'L' && kind != '[') {
      a.add(" {");
      for (int i = 0; i < shown; ++i) {
        if (i > 0) a.add(", ");
        switch (kind) {
          case 'I': {
            jint v;
            env->GetIntArrayRegion(static_cast<jintArray>(obj), i, 1, &v);
            a.addf("%d", v);
            break;
          }
          case 'J': {
            jlong v;
            env->GetLongArrayRegion(static_cast<jlongArray>(obj), i, 1, &v);
            a.addf("%lld", static_cast<long long>(v));
            break;
          }
          case 'S': {
            jshort v;
            env->GetShortArrayRegion(static_cast<jshortArray>(obj), i, 1, &v);
            a.addf("%d", v);
            break;
          }
          case 'B': {
            jbyte v;
            env->GetByteArrayRegion(static_cast<jbyteArray>(obj), i, 1, &v);
            a.addf("%d", v);
            break;
          }
          case 'Z': {
            jboolean v;
            env->GetBooleanArrayRegion(static_cast<jbooleanArray>(obj), i, 1, &v);
            a.add(v ? "true" : "false");
            break;
          }
          case 'C': {
            jchar v;
            env->GetCharArrayRegion(static_cast<jcharArray>(obj), i, 1, &v);
            a.addf("%u", static_cast<unsigned>(v));
            break;
          }
          case 'F': {
            jfloat v;
            env->GetFloatArrayRegion(static_cast<jfloatArray>(obj), i, 1, &v);
            a.addf("%g", static_cast<double>(v));
            break;
          }
          case 'D': {
            jdouble v;
            env->GetDoubleArrayRegion(static_cast<jdoubleArray>(obj), i, 1, &v);
            a.addf("%g", v);
            break;
          }
          default:
            break;
        }
        if (!jni_clear(env)) break;
      }
      if (len > shown) a.add(", ...");
      a.add("}");
    }
    return;
  }
  jint hash = 0;
  jvmti->GetObjectHashCode(obj, &hash);
  a.add_clean(cls);
  a.addf("@%x", static_cast<unsigned>(hash));
}

// The value of one slot, or why it cannot be read.
void add_value(JNIEnv* env, jthread t, jint depth, const jvmtiLocalVariableEntry& v, Answer& a) {
  jvmtiEnv* jvmti = g_jvm.jvmti;
  jvmtiError err = JVMTI_ERROR_NONE;
  switch (v.signature[0]) {
    case 'Z':
    case 'B':
    case 'C':
    case 'S':
    case 'I': {
      jint x = 0;
      err = jvmti->GetLocalInt(t, depth, v.slot, &x);
      if (err != JVMTI_ERROR_NONE) break;
      if (v.signature[0] == 'Z')
        a.add(x != 0 ? "true" : "false");
      else
        a.addf("%d", static_cast<int>(x));
      return;
    }
    case 'J': {
      jlong x = 0;
      err = jvmti->GetLocalLong(t, depth, v.slot, &x);
      if (err == JVMTI_ERROR_NONE) {
        a.addf("%lld", static_cast<long long>(x));
        return;
      }
      break;
    }
    case 'F': {
      jfloat x = 0;
      err = jvmti->GetLocalFloat(t, depth, v.slot, &x);
      if (err == JVMTI_ERROR_NONE) {
        a.addf("%g", static_cast<double>(x));
        return;
      }
      break;
    }
    case 'D': {
      jdouble x = 0;
      err = jvmti->GetLocalDouble(t, depth, v.slot, &x);
      if (err == JVMTI_ERROR_NONE) {
        a.addf("%g", x);
        return;
      }
      break;
    }
    default: {
      jobject x = nullptr;
      err = jvmti->GetLocalObject(t, depth, v.slot, &x);
      if (err == JVMTI_ERROR_NONE) {
        add_object(env, x, a);
        if (x != nullptr) env->DeleteLocalRef(x);
        return;
      }
      break;
    }
  }
  a.addf("? (JVMTI error %d)", static_cast<int>(err));
}

void add_thread_locals(JNIEnv* env, FrameNames& names, const ThreadRow& r, Answer& a) {
  jvmtiEnv* jvmti = g_jvm.jvmti;
  Suspended hold(env, r.thread);
  a.addf("%lld", static_cast<long long>(r.id));
  a.gs();
  a.add_clean(r.name);
  a.gs();
  a.add(java_state_name(r.jvmti_state));
  jvmtiFrameInfo frames[kLocalsMaxDepth];
  jint count = 0;
  if (jvmti->GetStackTrace(r.thread, 0, kLocalsMaxDepth, frames, &count) != JVMTI_ERROR_NONE) return;
  for (jint d = 0; d < count && !a.cut(); ++d) {
    LocalFrame per_frame(env, 32);
    a.rs();
    names.add_frame(a, frames[d].method, frames[d].location);
    jint n = 0;
    jvmtiLocalVariableEntry* table = nullptr;
    if (jvmti->GetLocalVariableTable(frames[d].method, &n, &table) != JVMTI_ERROR_NONE) continue;
    for (jint i = 0; i < n; ++i) {
      const jvmtiLocalVariableEntry& v = table[i];
      const bool in_scope =
          frames[d].location >= v.start_location && frames[d].location < v.start_location + v.length;
      if (in_scope && !a.cut()) {
        char type[256];
        class_name_from_signature(v.signature, type, sizeof type);
        a.rs();
        a.add("local");
        a.gs();
        a.add_clean(v.name);
        a.gs();
        a.add_clean(type);
        a.gs();
        add_value(env, r.thread, d, v, a);
      }
      jvmti->Deallocate(reinterpret_cast<unsigned char*>(v.name));
      jvmti->Deallocate(reinterpret_cast<unsigned char*>(v.signature));
      if (v.generic_signature != nullptr)
        jvmti->Deallocate(reinterpret_cast<unsigned char*>(v.generic_signature));
    }
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
  }
}

}  // namespace

void answer_locals(JNIEnv* env, const char* which, Answer& a) {
  if (!g_jvm.can_locals) {
    a.error(kNotAvailable);
    return;
  }
  LocalFrame frame(env, 64);
  std::vector<ThreadRow> rows;
  if (!snapshot_threads_for(env, frame, rows, a)) return;
  FrameNames names(g_jvm.jvmti);
  bool any = false;
  for (const ThreadRow& r : rows) {
    if (which != nullptr) {
      char id[32];
      velmira::format_text(id, sizeof id, "%lld", static_cast<long long>(r.id));
      if (std::strcmp(which, r.name) != 0 && std::strcmp(which, id) != 0) continue;
    }
    if (any) a.rs();
    any = true;
    add_thread_locals(env, names, r, a);
    if (a.cut()) break;
  }
  if (!any) {
    char text[300];
    velmira::format_text(text, sizeof text, "no thread named %.200s", which != nullptr ? which : "");
    a.error(text);
    return;
  }
  a.finish();
}

}  // namespace agent
