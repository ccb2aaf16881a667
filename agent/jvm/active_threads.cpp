// Active threads since the last poll.
#include "agent/jvm/active_threads.h"

#include <time.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/jvm/threads.h"
#include "agent/type_names.h"

namespace agent {

namespace {

std::unordered_map<jlong, jlong> g_last_cpu;  // thread id -> CPU ns at the last poll
long long g_last_poll_ms = 0;

long long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void reset_active_base(JNIEnv* env) {
  LocalFrame frame(env, 64);
  std::vector<ThreadRow> rows;
  if (!frame.ok() || !snapshot_threads(env, rows)) return;
  g_last_cpu.clear();
  for (const ThreadRow& r : rows)
    if (r.cpu_ns >= 0) g_last_cpu[r.id] = r.cpu_ns;
  g_last_poll_ms = monotonic_ms();
}

void answer_active_threads(JNIEnv* env, const ActiveRules& rules, Answer& a) {
  if (!g_jvm.can_cpu) {
    a.error("this JVM does not give thread CPU times: no active threads");
    return;
  }
  LocalFrame frame(env, 64);
  std::vector<ThreadRow> rows;
  if (!snapshot_threads_for(env, frame, rows, a)) return;
  struct Busy {
    std::size_t row;
    jlong used_ns;
  };
  std::vector<Busy> busy;
  std::unordered_map<jlong, jlong> now;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ThreadRow& r = rows[i];
    if (r.cpu_ns < 0) continue;
    now[r.id] = r.cpu_ns;
    auto it = g_last_cpu.find(r.id);
    const jlong used = r.cpu_ns - (it != g_last_cpu.end() ? it->second : 0);
    if (used > 0 && used > rules.cpu_ms * 1000000) busy.push_back({i, used});
  }
  std::sort(busy.begin(), busy.end(), [](const Busy& x, const Busy& y) { return x.used_ns > y.used_ns; });
  const long long t = monotonic_ms();
  a.add("interval-ms");
  a.gs();
  a.addf("%lld", g_last_poll_ms > 0 ? t - g_last_poll_ms : -1);
  g_last_cpu.swap(now);
  g_last_poll_ms = t;
  FrameNames names(g_jvm.jvmti);
  for (std::size_t k = 0; k < busy.size() && k < static_cast<std::size_t>(rules.max_threads); ++k) {
    const ThreadRow& r = rows[busy[k].row];
    a.rs();
    a.addf("%lld", static_cast<long long>(r.id));
    a.gs();
    a.add_clean(r.name);
    a.gs();
    a.add(java_state_name(r.jvmti_state));
    a.gs();
    a.addf("%lld", static_cast<long long>(busy[k].used_ns / 1000000));
    add_top_frames(env, names, r.thread, rules.frames, a);
  }
  a.finish();
}

}  // namespace agent
