// Memory pools, collectors and heap use through java.lang.management.
#include "agent/jvm/memory.h"

#include <cstring>

#include "agent/jvm/jni_util.h"
#include "base/bounded_text.h"

namespace agent {

namespace {

constexpr char kList[] = "java/util/List";
constexpr char kUsage[] = "java/lang/management/MemoryUsage";
constexpr char kPool[] = "java/lang/management/MemoryPoolMXBean";
constexpr char kGc[] = "java/lang/management/GarbageCollectorMXBean";
constexpr char kMemory[] = "java/lang/management/MemoryMXBean";
constexpr char kRuntime[] = "java/lang/management/RuntimeMXBean";
constexpr char kObject[] = "java/lang/Object";

MemoryUse usage_of(JNIEnv* env, jobject usage) {
  MemoryUse u;
  if (usage == nullptr) return u;
  u.used = call_long(env, usage, kUsage, "getUsed", "()J");
  u.committed = call_long(env, usage, kUsage, "getCommitted", "()J");
  u.max = call_long(env, usage, kUsage, "getMax", "()J");
  return u;
}

void string_of(JNIEnv* env, jobject obj, const char* cls, const char* name, char* out, std::size_t cap) {
  jobject s = call_object(env, obj, cls, name, "()Ljava/lang/String;");
  java_text(env, static_cast<jstring>(s), out, cap);
  if (s != nullptr) env->DeleteLocalRef(s);
}

jint list_size(JNIEnv* env, jobject list) {
  return list == nullptr ? 0 : call_int(env, list, kList, "size", "()I");
}

jobject list_get(JNIEnv* env, jobject list, jint i) {
  jclass c = env->FindClass(kList);
  if (c == nullptr) {
    jni_clear(env);
    return nullptr;
  }
  jmethodID get = env->GetMethodID(c, "get", "(I)Ljava/lang/Object;");
  env->DeleteLocalRef(c);
  if (get == nullptr) {
    jni_clear(env);
    return nullptr;
  }
  jobject v = env->CallObjectMethod(list, get, i);
  return jni_clear(env) ? v : nullptr;
}

}  // namespace

void answer_memory_pools(JNIEnv* env, Answer& a) {
  LocalFrame frame(env, 64);
  if (!frame.ok()) {
    a.error("out of JNI references");
    return;
  }
  jobject pools = management_bean(env, "getMemoryPoolMXBeans", "()Ljava/util/List;");
  if (pools == nullptr) {
    a.error("the memory pools are not available");
    return;
  }
  bool first = true;
  const jint n = list_size(env, pools);
  for (jint i = 0; i < n; ++i) {
    LocalFrame per(env, 16);
    jobject pool = list_get(env, pools, i);
    if (pool == nullptr) continue;
    char name[256];
    char type[64];
    string_of(env, pool, kPool, "getName", name, sizeof name);
    jobject t = call_object(env, pool, kPool, "getType", "()Ljava/lang/management/MemoryType;");
    string_of(env, t, kObject, "toString", type, sizeof type);
    const MemoryUse u =
        usage_of(env, call_object(env, pool, kPool, "getUsage", "()Ljava/lang/management/MemoryUsage;"));
    if (!first) a.rs();
    first = false;
    a.add("pool");
    a.gs();
    a.add_clean(name);
    a.gs();
    a.add_clean(type);
    a.addf("%c%lld%c%lld%c%lld", 0x1D, u.used, 0x1D, u.committed, 0x1D, u.max);
  }
  jobject gcs = management_bean(env, "getGarbageCollectorMXBeans", "()Ljava/util/List;");
  const jint g = list_size(env, gcs);
  for (jint i = 0; i < g; ++i) {
    LocalFrame per(env, 16);
    jobject gc = list_get(env, gcs, i);
    if (gc == nullptr) continue;
    char name[256];
    string_of(env, gc, kGc, "getName", name, sizeof name);
    const long long count = call_long(env, gc, kGc, "getCollectionCount", "()J");
    const long long time = call_long(env, gc, kGc, "getCollectionTime", "()J");
    if (!first) a.rs();
    first = false;
    a.add("collector");
    a.gs();
    a.add_clean(name);
    a.addf("%c%lld%c%lld", 0x1D, count, 0x1D, time);
  }
  a.finish();
}

MemoryUse memory_use(JNIEnv* env, bool heap) {
  LocalFrame frame(env, 16);
  if (!frame.ok()) return {};
  jobject bean = management_bean(env, "getMemoryMXBean", "()Ljava/lang/management/MemoryMXBean;");
  return usage_of(env, call_object(env, bean, kMemory, heap ? "getHeapMemoryUsage" : "getNonHeapMemoryUsage",
                                   "()Ljava/lang/management/MemoryUsage;"));
}

void gc_totals(JNIEnv* env, long long* count, long long* time_ms) {
  *count = 0;
  *time_ms = 0;
  LocalFrame frame(env, 16);
  if (!frame.ok()) return;
  jobject gcs = management_bean(env, "getGarbageCollectorMXBeans", "()Ljava/util/List;");
  const jint g = list_size(env, gcs);
  for (jint i = 0; i < g; ++i) {
    LocalFrame per(env, 8);
    jobject gc = list_get(env, gcs, i);
    const long long c = call_long(env, gc, kGc, "getCollectionCount", "()J");
    const long long t = call_long(env, gc, kGc, "getCollectionTime", "()J");
    if (c > 0) *count += c;
    if (t > 0) *time_ms += t;
  }
}

void input_arguments(JNIEnv* env, char* out, std::size_t cap) {
  velmira::copy_text(out, cap, "");
  LocalFrame frame(env, 16);
  if (!frame.ok()) return;
  jobject rt = management_bean(env, "getRuntimeMXBean", "()Ljava/lang/management/RuntimeMXBean;");
  jobject args = call_object(env, rt, kRuntime, "getInputArguments", "()Ljava/util/List;");
  const jint n = list_size(env, args);
  std::size_t len = 0;
  for (jint i = 0; i < n; ++i) {
    LocalFrame per(env, 8);
    char arg[1024];
    java_text(env, static_cast<jstring>(list_get(env, args, i)), arg, sizeof arg);
    if (len > 0 && len + 1 < cap) out[len++] = ' ';
    out[len] = '\0';
    velmira::copy_text(out + len, cap - len, arg);
    len = std::strlen(out);
  }
}

}  // namespace agent
