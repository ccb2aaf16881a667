// Heap dumps through the JVM's diagnostic bean.
#include "agent/jvm/heap_dump.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/log.h"
#include "base/bounded_text.h"
#include "base/wire_format.h"

namespace agent {

namespace {

std::atomic<bool> g_running{false};
// Written by start_heap_dump before the helper starts, read by the helper.
char g_path[kHeapPathCap];
HeapDumpDone g_done = nullptr;

// Runs dumpHeap(path, true); false with why in error.
bool dump(JNIEnv* env, const char* path, char* error, std::size_t cap) {
  LocalFrame frame(env, 16);
  if (!frame.ok()) {
    velmira::copy_text(error, cap, "out of JNI references");
    return false;
  }
  jclass bean_class = env->FindClass("com/sun/management/HotSpotDiagnosticMXBean");
  jclass factory = env->FindClass("java/lang/management/ManagementFactory");
  if (bean_class == nullptr || factory == nullptr) {
    jni_clear(env);
    velmira::copy_text(error, cap, "this JVM has no HotSpotDiagnosticMXBean");
    return false;
  }
  jmethodID get = env->GetStaticMethodID(factory, "getPlatformMXBean",
                                         "(Ljava/lang/Class;)Ljava/lang/management/PlatformManagedObject;");
  jobject bean = get != nullptr ? env->CallStaticObjectMethod(factory, get, bean_class) : nullptr;
  jmethodID dump_heap = nullptr;
  if (jni_clear(env) && bean != nullptr)
    dump_heap = env->GetMethodID(bean_class, "dumpHeap", "(Ljava/lang/String;Z)V");
  if (!jni_clear(env) || dump_heap == nullptr) {
    velmira::copy_text(error, cap, "the diagnostic bean is not available");
    return false;
  }
  jstring jpath = env->NewStringUTF(path);
  if (jpath == nullptr) {
    jni_clear(env);
    velmira::copy_text(error, cap, "out of memory");
    return false;
  }
  env->CallVoidMethod(bean, dump_heap, jpath, JNI_TRUE);
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return true;
  env->ExceptionClear();
  // The exception's message says why (an existing file, no room, ...).
  char why[512] = "dumpHeap failed";
  jclass tc = env->FindClass("java/lang/Throwable");
  jmethodID msg = tc != nullptr ? env->GetMethodID(tc, "toString", "()Ljava/lang/String;") : nullptr;
  jobject text = msg != nullptr ? env->CallObjectMethod(thrown, msg) : nullptr;
  if (jni_clear(env) && text != nullptr) java_text(env, static_cast<jstring>(text), why, sizeof why);
  jni_clear(env);
  velmira::copy_text(error, cap, why);
  return false;
}

void JNICALL dump_thread(jvmtiEnv* /*jvmti*/, JNIEnv* env, void* /*arg*/) {
  char notice[kHeapPathCap + 600];
  char error[512] = "";
  if (dump(env, g_path, error, sizeof error)) {
    struct stat st {};
    const long long size = ::stat(g_path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    velmira::format_text(notice, sizeof notice, "Heap dump written to %s (%lld bytes)", g_path, size);
    agent_log(1, "heap dump written to %s", g_path);
  } else {
    velmira::format_text(notice, sizeof notice, "Heap dump to %s failed: %s", g_path, error);
    agent_msg("heap dump to %s failed: %s", g_path, error);
  }
  HeapDumpDone done = g_done;
  g_running.store(false);
  if (done != nullptr) done(notice);
}

}  // namespace

bool heap_dump_running() { return g_running.load(); }

void start_heap_dump(JNIEnv* env, const char* dir, const char* agent_id, HeapDumpDone done, Answer& a) {
  struct stat st {};
  if (dir == nullptr || dir[0] == '\0' || ::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    char text[kHeapPathCap + 64];
    velmira::format_text(text, sizeof text, "the heap directory %s is not a folder",
                         dir != nullptr ? dir : "");
    a.error(text);
    return;
  }
  bool expected = false;
  if (!g_running.compare_exchange_strong(expected, true)) {
    a.error("a heap dump is already running");
    return;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::size_t dlen = std::strlen(dir);
  const bool slash = dlen > 0 && dir[dlen - 1] == '/';
  // The id goes into a file name: only its safe characters.
  char safe_id[64];
  std::size_t k = 0;
  for (const char* p = agent_id; *p != '\0' && k + 1 < sizeof safe_id; ++p)
    safe_id[k++] =
        (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ? *p : '_';
  safe_id[k] = '\0';
  if (!velmira::format_text(g_path, sizeof g_path, "%s%sheapdump-%s-%d-%s-%03ld.hprof", dir, slash ? "" : "/",
                            safe_id, static_cast<int>(::getpid()), stamp, ts.tv_nsec / 1000000)) {
    g_running.store(false);
    a.error("the heap directory's name is too long");
    return;
  }
  g_done = done;
  LocalFrame frame(env, 16);
  jclass thread_class = frame.ok() ? env->FindClass("java/lang/Thread") : nullptr;
  jmethodID ctor =
      thread_class != nullptr ? env->GetMethodID(thread_class, "<init>", "(Ljava/lang/String;)V") : nullptr;
  jstring name = ctor != nullptr ? env->NewStringUTF("velmira-agent heap dump") : nullptr;
  jobject thread = name != nullptr ? env->NewObject(thread_class, ctor, name) : nullptr;
  if (!jni_clear(env) || thread == nullptr ||
      g_jvm.jvmti->RunAgentThread(thread, dump_thread, nullptr, JVMTI_THREAD_NORM_PRIORITY) !=
          JVMTI_ERROR_NONE) {
    g_running.store(false);
    a.error("the heap dump thread could not start");
    return;
  }
  a.add(velmira::kHeapDumpStarted);
  a.add(" ");
  a.add_clean(g_path);
  a.finish();
}

}  // namespace agent
