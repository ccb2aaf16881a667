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

}  // namespace

void answer_monitors(JNIEnv* env, Answer& a) {
  if (!g_jvm.can_monitors) {
    a.error("monitor information is not available from this JVM");
    return;
  }
  LocalFrame frame(env, 64);
  std::vector<ThreadRow> rows;
  if (!frame.ok() || !snapshot_threads(env, rows)) {
    a.error("the thread list is not available");
    return;
  }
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
    if (jvmti->GetOwnedMonitorInfo(r.thread, &owned_count, &owned) == JVMTI_ERROR_NONE) {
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
    if (jvmti->GetCurrentContendedMonitor(r.thread, &contended) == JVMTI_ERROR_NONE && contended != nullptr) {
      a.rs();
      a.add("waits");
      a.gs();
      add_monitor(env, contended, a);
      a.gs();
      jvmtiMonitorUsage usage;
      std::memset(&usage, 0, sizeof usage);
      int owner = -1;
      if (jvmti->GetObjectMonitorUsage(contended, &usage) == JVMTI_ERROR_NONE) {
        owner = index_of(env, rows, usage.owner);
        if (usage.waiters != nullptr) jvmti->Deallocate(reinterpret_cast<unsigned char*>(usage.waiters));
        if (usage.notify_waiters != nullptr)
          jvmti->Deallocate(reinterpret_cast<unsigned char*>(usage.notify_waiters));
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
