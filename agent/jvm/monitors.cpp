// Monitors and deadlocks.
#include "agent/jvm/monitors.h"

#include <cstring>
#include <vector>

#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/jvm/threads.h"
#include "agent/type_names.h"

namespace agent {

namespace {

void add_monitor(JNIEnv* env, jobject monitor, Answer& a) {
  char cls[256];
  jclass klass = env->GetObjectClass(monitor);
  class_name(g_jvm.jvmti, klass, cls, sizeof cls);
  env->DeleteLocalRef(klass);
  jint hash = 0;
  g_jvm.jvmti->GetObjectHashCode(monitor, &hash);
  a.add_clean(cls);
  a.addf("@%x", static_cast<unsigned>(hash));
}

int index_of(JNIEnv* env, const std::vector<ThreadRow>& rows, jthread t) {
  if (t == nullptr) return -1;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (env->IsSameObject(rows[i].thread, t)) return static_cast<int>(i);
  return -1;
}

// The thread whose owned monitors hold monitor, -1 when none does.
int owner_among(JNIEnv* env, const std::vector<ThreadRow>& rows, jobject monitor) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    jint n = 0;
    jobject* owned = nullptr;
    if (g_jvm.jvmti->GetOwnedMonitorInfo(rows[i].thread, &n, &owned) != JVMTI_ERROR_NONE) continue;
    bool found = false;
    for (jint m = 0; m < n; ++m) {
      found = found || env->IsSameObject(owned[m], monitor);
      env->DeleteLocalRef(owned[m]);
    }
    g_jvm.jvmti->Deallocate(reinterpret_cast<unsigned char*>(owned));
    if (found) return static_cast<int>(i);
  }
  return -1;
}

constexpr char kThreadInfo[] = "java/lang/management/ThreadInfo";
constexpr char kLockInfo[] = "java/lang/management/LockInfo";

void add_lock(JNIEnv* env, jobject lock, Answer& a) {
  char cls[256] = "?";
  jobject name = call_object(env, lock, kLockInfo, "getClassName", "()Ljava/lang/String;");
  java_text(env, static_cast<jstring>(name), cls, sizeof cls);
  const jint hash = call_int(env, lock, kLockInfo, "getIdentityHashCode", "()I");
  a.add_clean(cls);
  a.addf("@%x", static_cast<unsigned>(hash));
}

struct ManagedThread {
  jlong id = -1;
  char name[kThreadNameShown + 1] = "";
  jlong owner = -1;
};

void answer_monitors_from_management(JNIEnv* env, Answer& a) {
  LocalFrame frame(env, 64);
  jobject bean =
      frame.ok() ? management_bean(env, "getThreadMXBean", "()Ljava/lang/management/ThreadMXBean;") : nullptr;
  jclass bean_class = bean != nullptr ? env->FindClass("java/lang/management/ThreadMXBean") : nullptr;
  jmethodID dump = bean_class != nullptr ? env->GetMethodID(bean_class, "dumpAllThreads",
                                                            "(ZZ)[Ljava/lang/management/ThreadInfo;")
                                         : nullptr;
  jobject infos = nullptr;
  if (jni_clear(env) && dump != nullptr) infos = env->CallObjectMethod(bean, dump, JNI_TRUE, JNI_FALSE);
  if (!jni_clear(env) || infos == nullptr) {
    a.error("monitor information is not available from this JVM");
    return;
  }
  const jsize n = env->GetArrayLength(static_cast<jobjectArray>(infos));
  std::vector<ManagedThread> threads(static_cast<std::size_t>(n));
  for (jsize i = 0; i < n; ++i) {
    LocalFrame per(env, 32);
    jobject info = env->GetObjectArrayElement(static_cast<jobjectArray>(infos), i);
    if (!jni_clear(env) || info == nullptr) continue;
    ManagedThread& t = threads[static_cast<std::size_t>(i)];
    t.id = call_long(env, info, kThreadInfo, "getThreadId", "()J");
    java_text(
        env,
        static_cast<jstring>(call_object(env, info, kThreadInfo, "getThreadName", "()Ljava/lang/String;")),
        t.name, sizeof t.name);
    char state[32] = "?";
    jobject st = call_object(env, info, kThreadInfo, "getThreadState", "()Ljava/lang/Thread$State;");
    java_text(
        env,
        static_cast<jstring>(call_object(env, st, "java/lang/Object", "toString", "()Ljava/lang/String;")),
        state, sizeof state);
    if (i > 0) a.rs();
    a.addf("%lld", static_cast<long long>(t.id));
    a.gs();
    a.add_clean(t.name);
    a.gs();
    a.add_clean(state);
    jobject locked =
        call_object(env, info, kThreadInfo, "getLockedMonitors", "()[Ljava/lang/management/MonitorInfo;");
    const jsize m = locked != nullptr ? env->GetArrayLength(static_cast<jobjectArray>(locked)) : 0;
    for (jsize k = 0; k < m; ++k) {
      LocalFrame per_monitor(env, 8);
      jobject mon = env->GetObjectArrayElement(static_cast<jobjectArray>(locked), k);
      if (!jni_clear(env) || mon == nullptr) continue;
      a.rs();
      a.add("owns");
      a.gs();
      add_lock(env, mon, a);
    }
    jobject lock = call_object(env, info, kThreadInfo, "getLockInfo", "()Ljava/lang/management/LockInfo;");
    if (lock != nullptr) {
      a.rs();
      a.add("waits");
      a.gs();
      add_lock(env, lock, a);
      a.gs();
      t.owner = call_long(env, info, kThreadInfo, "getLockOwnerId", "()J");
      if (t.owner >= 0) {
        char owner[kThreadNameShown + 1] = "";
        java_text(env,
                  static_cast<jstring>(
                      call_object(env, info, kThreadInfo, "getLockOwnerName", "()Ljava/lang/String;")),
                  owner, sizeof owner);
        a.addf("%lld", static_cast<long long>(t.owner));
        a.gs();
        a.add_clean(owner);
      } else {
        a.add("^");
      }
    }
  }
  // The deadlocked threads, as the bean finds them; each cycle once.
  jmethodID find = env->GetMethodID(bean_class, "findDeadlockedThreads", "()[J");
  jobject ids = nullptr;
  if (jni_clear(env) && find != nullptr) ids = env->CallObjectMethod(bean, find);
  if (jni_clear(env) && ids != nullptr) {
    const jsize k = env->GetArrayLength(static_cast<jlongArray>(ids));
    std::vector<jlong> dead(static_cast<std::size_t>(k));
    if (k > 0) env->GetLongArrayRegion(static_cast<jlongArray>(ids), 0, k, dead.data());
    auto find_thread = [&](jlong id) -> const ManagedThread* {
      for (const ManagedThread& t : threads)
        if (t.id == id) return &t;
      return nullptr;
    };
    std::vector<jlong> reported;
    for (jlong start : dead) {
      bool seen = false;
      for (jlong r : reported) seen = seen || r == start;
      if (seen) continue;
      // Walk the owners from start until the walk returns to a thread.
      std::vector<jlong> path;
      jlong t = start;
      while (t >= 0 && path.size() <= threads.size()) {
        bool loop = false;
        for (jlong p : path) loop = loop || p == t;
        if (loop) break;
        path.push_back(t);
        const ManagedThread* mt = find_thread(t);
        t = mt != nullptr ? mt->owner : -1;
      }
      if (t != start) continue;
      a.rs();
      a.add("DEADLOCK");
      a.gs();
      for (jlong p : path) {
        const ManagedThread* mt = find_thread(p);
        a.add_clean(mt != nullptr ? mt->name : "?");
        a.addf(" (%lld) -> ", static_cast<long long>(p));
        reported.push_back(p);
      }
      const ManagedThread* first = find_thread(start);
      a.add_clean(first != nullptr ? first->name : "?");
      a.addf(" (%lld)", static_cast<long long>(start));
    }
  }
  a.finish();
}

}  // namespace

void answer_monitors(JNIEnv* env, Answer& a) {
  if (!g_jvm.can_owned || !g_jvm.can_contended) {
    // An agent attached late: the JVM's management beans tell the same.
    answer_monitors_from_management(env, a);
    return;
  }
  LocalFrame frame(env, 64);
  std::vector<ThreadRow> rows;
  if (!snapshot_threads_for(env, frame, rows, a)) return;
  jvmtiEnv* jvmti = g_jvm.jvmti;
  // waits_for[i]: the thread that owns the monitor thread i is blocked on.
  std::vector<int> waits_for(rows.size(), -1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ThreadRow& r = rows[i];
    LocalFrame per_thread(env, 64);
    if (i > 0) a.rs();
    a.addf("%lld", static_cast<long long>(r.id));
    a.gs();
    a.add_clean(r.name);
    a.gs();
    a.add(java_state_name(r.jvmti_state));
    jint owned_count = 0;
    jobject* owned = nullptr;
    if (g_jvm.can_owned && jvmti->GetOwnedMonitorInfo(r.thread, &owned_count, &owned) == JVMTI_ERROR_NONE) {
      if (env->EnsureLocalCapacity(owned_count + 16) != 0) jni_clear(env);
      for (jint m = 0; m < owned_count; ++m) {
        a.rs();
        a.add("owns");
        a.gs();
        add_monitor(env, owned[m], a);
      }
      jvmti->Deallocate(reinterpret_cast<unsigned char*>(owned));
    }
    jobject contended = nullptr;
    if (g_jvm.can_contended && jvmti->GetCurrentContendedMonitor(r.thread, &contended) == JVMTI_ERROR_NONE &&
        contended != nullptr) {
      a.rs();
      a.add("waits");
      a.gs();
      add_monitor(env, contended, a);
      a.gs();
      jvmtiMonitorUsage usage;
      std::memset(&usage, 0, sizeof usage);
      int owner = -1;
      if (g_jvm.can_usage && jvmti->GetObjectMonitorUsage(contended, &usage) == JVMTI_ERROR_NONE) {
        owner = index_of(env, rows, usage.owner);
        if (usage.waiters != nullptr) jvmti->Deallocate(reinterpret_cast<unsigned char*>(usage.waiters));
        if (usage.notify_waiters != nullptr)
          jvmti->Deallocate(reinterpret_cast<unsigned char*>(usage.notify_waiters));
      } else if (g_jvm.can_owned) {
        owner = owner_among(env, rows, contended);
      }
      if (owner >= 0) {
        a.addf("%lld", static_cast<long long>(rows[static_cast<std::size_t>(owner)].id));
        a.gs();
        a.add_clean(rows[static_cast<std::size_t>(owner)].name);
      } else {
        a.add("^");
      }
      const bool blocked = (r.jvmti_state & JVMTI_THREAD_STATE_BLOCKED_ON_MONITOR_ENTER) != 0;
      if (blocked && owner >= 0 && static_cast<std::size_t>(owner) != i) waits_for[i] = owner;
    }
  }
  // Each thread has at most one outgoing edge, so a cycle is found by
  // walking from every thread; a cycle is reported from its lowest index.
  for (std::size_t start = 0; start < rows.size(); ++start) {
    std::size_t steps = 0;
    int t = static_cast<int>(start);
    int lowest = t;
    bool cycle = false;
    while (waits_for[static_cast<std::size_t>(t)] >= 0 && steps++ <= rows.size()) {
      t = waits_for[static_cast<std::size_t>(t)];
      if (t < lowest) lowest = t;
      if (t == static_cast<int>(start)) {
        cycle = true;
        break;
      }
    }
    if (!cycle || lowest != static_cast<int>(start)) continue;
    a.rs();
    a.add("DEADLOCK");
    a.gs();
    t = static_cast<int>(start);
    do {
      const ThreadRow& r = rows[static_cast<std::size_t>(t)];
      a.add_clean(r.name);
      a.addf(" (%lld) -> ", static_cast<long long>(r.id));
      t = waits_for[static_cast<std::size_t>(t)];
    } while (t != static_cast<int>(start));
    a.add_clean(rows[start].name);
    a.addf(" (%lld)", static_cast<long long>(rows[start].id));
  }
  a.finish();
}

}  // namespace agent
