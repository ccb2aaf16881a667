// The JVM's identity and summary.
#include "agent/jvm/jvm_summary.h"

#include <time.h>
#include <unistd.h>

#include <cstring>

#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/jvm/memory.h"
#include "dorvat/registration.h"
#include "base/bounded_text.h"

namespace agent {

namespace {

JvmIdentity g_identity;

constexpr char kThreadBean[] = "java/lang/management/ThreadMXBean";
constexpr char kClassBean[] = "java/lang/management/ClassLoadingMXBean";
constexpr char kRuntimeBean[] = "java/lang/management/RuntimeMXBean";

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long long process_cpu_ms() {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1;
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void property_or_null(JNIEnv* env, const char* name, char* out, std::size_t cap) {
  java_property(env, name, out, cap);
  if (out[0] == '\0') velmira::copy_text(out, cap, "^");
}

void line(Answer& a, bool& first, const char* name, long long value) {
  if (!first) a.rs();
  first = false;
  a.add(name);
  a.gs();
  a.addf("%lld", value);
}

void line(Answer& a, bool& first, const char* name, const char* value) {
  if (!first) a.rs();
  first = false;
  a.add(name);
  a.gs();
  a.add_clean(value);
}

long long uptime_ms() { return g_identity.start_ms > 0 ? now_ms() - g_identity.start_ms : -1; }

}  // namespace

const JvmIdentity& jvm_identity() { return g_identity; }

void load_identity(JNIEnv* env, const AgentOptions& opts) {
  JvmIdentity& id = g_identity;
  java_property(env, "java.vendor", id.vendor, sizeof id.vendor);
  java_property(env, "java.version", id.version, sizeof id.version);
  java_property(env, "java.vm.name", id.vm_name, sizeof id.vm_name);
  java_property(env, "os.name", id.os_name, sizeof id.os_name);
  java_property(env, "user.name", id.user, sizeof id.user);
  property_or_null(env, kJvmIdProperty, id.jvm_id, sizeof id.jvm_id);
  property_or_null(env, kJvmGroupIdProperty, id.jvm_group_id, sizeof id.jvm_group_id);
  java_property(env, "com.sun.management.jmxremote.port", id.rmi_port, sizeof id.rmi_port);
  if (id.rmi_port[0] == '\0')
    java_property(env, "com.sun.management.jmxremote.rmi.port", id.rmi_port, sizeof id.rmi_port);
  for (const char* p = id.rmi_port; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') {
      id.rmi_port[0] = '\0';
      break;
    }
  if (opts.id[0] != '\0')
    velmira::copy_text(id.agent_id, opts.id);
  else
    velmira::format_text(id.agent_id, sizeof id.agent_id, "%d", static_cast<int>(::getpid()));
  velmira::copy_text(id.pool, opts.pool);
  // The interface list as dorvat sends it, without its leading bar.
  char list[sizeof id.addresses + 1] = "";
  dorvat::addvips(list, sizeof list);
  velmira::copy_text(id.addresses, list[0] == '|' ? list + 1 : list);
  input_arguments(env, id.input_arguments, sizeof id.input_arguments);

  LocalFrame frame(env, 16);
  if (frame.ok()) {
    jclass runtime = env->FindClass("java/lang/Runtime");
    jmethodID get =
        runtime != nullptr ? env->GetStaticMethodID(runtime, "getRuntime", "()Ljava/lang/Runtime;") : nullptr;
    jobject rt = get != nullptr ? env->CallStaticObjectMethod(runtime, get) : nullptr;
    jni_clear(env);
    const jlong max = call_long(env, rt, "java/lang/Runtime", "maxMemory", "()J");
    id.max_heap_mb = max > 0 ? max / (1024 * 1024) : 0;
    const jint cpus = call_int(env, rt, "java/lang/Runtime", "availableProcessors", "()I");
    id.cpu_count = cpus > 0 ? cpus : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    jobject rbean = management_bean(env, "getRuntimeMXBean", "()Ljava/lang/management/RuntimeMXBean;");
    id.start_ms = call_long(env, rbean, kRuntimeBean, "getStartTime", "()J");
  }
}

void answer_status(JNIEnv* /*env*/, Answer& a) {
  a.add("Active");
  a.gs();
  a.add_clean(g_identity.vm_name);
  a.gs();
  a.add_clean(g_identity.version);
  a.gs();
  a.addf("%d", static_cast<int>(::getpid()));
  a.gs();
  a.addf("%lld", uptime_ms());
}

void answer_summary(JNIEnv* env, Answer& a) {
  LocalFrame frame(env, 32);
  if (!frame.ok()) {
    a.error("out of JNI references");
    return;
  }
  bool first = true;
  line(a, first, "vm", g_identity.vm_name);
  line(a, first, "vendor", g_identity.vendor);
  line(a, first, "version", g_identity.version);
  line(a, first, "pid", static_cast<long long>(::getpid()));
  line(a, first, "uptime-ms", uptime_ms());
  line(a, first, "input-arguments", g_identity.input_arguments);
  const MemoryUse heap = memory_use(env, true);
  const MemoryUse nonheap = memory_use(env, false);
  line(a, first, "heap-used", heap.used);
  line(a, first, "heap-committed", heap.committed);
  line(a, first, "heap-max", heap.max);
  line(a, first, "nonheap-used", nonheap.used);
  line(a, first, "nonheap-committed", nonheap.committed);
  jobject threads = management_bean(env, "getThreadMXBean", "()Ljava/lang/management/ThreadMXBean;");
  line(a, first, "threads", call_int(env, threads, kThreadBean, "getThreadCount", "()I"));
  line(a, first, "daemon-threads", call_int(env, threads, kThreadBean, "getDaemonThreadCount", "()I"));
  line(a, first, "peak-threads", call_int(env, threads, kThreadBean, "getPeakThreadCount", "()I"));
  jobject classes =
      management_bean(env, "getClassLoadingMXBean", "()Ljava/lang/management/ClassLoadingMXBean;");
  line(a, first, "classes-loaded", call_int(env, classes, kClassBean, "getLoadedClassCount", "()I"));
  line(a, first, "process-cpu-ms", process_cpu_ms());
  long long gc_count = 0;
  long long gc_time = 0;
  gc_totals(env, &gc_count, &gc_time);
  line(a, first, "gc-count", gc_count);
  line(a, first, "gc-time-ms", gc_time);
  a.finish();
}

}  // namespace agent
