// Database connections and the JDBC calls on them.
#include "agent/jvm/db_data.h"

#include <cstring>
#include <vector>

#include "agent/db_conns.h"
#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/jvm/suspend.h"
#include "agent/jvm/threads.h"
#include "agent/type_names.h"

namespace agent {

namespace {

constexpr int kScanDepth = 96;
constexpr const char* kJdbcInterfaces[] = {"java/sql/Connection", "java/sql/Statement", "java/sql/ResultSet"};
// Socket implementations whose "this" holds the descriptor in a field
// "fd" of type java.io.FileDescriptor.
constexpr const char* kSocketClasses[] = {"sun.nio.ch.NioSocketImpl", "sun.nio.ch.SocketChannelImpl",
                                          "java.net.PlainSocketImpl", "java.net.AbstractPlainSocketImpl"};

struct JdbcThread {
  std::size_t row;
  int fd = -1;     // the socket it waits on, -1 when unknown
  int frames = 0;  // frames from the top down to the outermost JDBC frame
};

int descriptor_of(JNIEnv* env, jobject impl) {
  jclass c = env->GetObjectClass(impl);
  jfieldID f = env->GetFieldID(c, "fd", "Ljava/io/FileDescriptor;");
  env->DeleteLocalRef(c);
  if (f == nullptr) {
    jni_clear(env);
    return -1;
  }
  jobject fdo = env->GetObjectField(impl, f);
  if (!jni_clear(env) || fdo == nullptr) return -1;
  jclass fc = env->GetObjectClass(fdo);
  jfieldID fi = env->GetFieldID(fc, "fd", "I");
  env->DeleteLocalRef(fc);
  int fd = -1;
  if (fi != nullptr)
    fd = env->GetIntField(fdo, fi);
  else
    jni_clear(env);
  env->DeleteLocalRef(fdo);
  return fd;
}

}  // namespace

void answer_db_data(JNIEnv* env, const AgentOptions& opts, Answer& a) {
  static DbConn conns[kMaxDbConns];
  const std::size_t n = find_db_conns("/proc/self", opts.db_ports, opts.db_port_count, conns, kMaxDbConns);
  LocalFrame frame(env, 64);
  std::vector<ThreadRow> rows;
  if (!snapshot_threads_for(env, frame, rows, a)) return;
  jvmtiEnv* jvmti = g_jvm.jvmti;
  jclass jdbc[3] = {};
  for (int i = 0; i < 3; ++i) {
    jdbc[i] = env->FindClass(kJdbcInterfaces[i]);
    if (jdbc[i] == nullptr) jni_clear(env);
  }
  FrameNames names(jvmti);
  std::vector<JdbcThread> callers;
  if (n > 0) {
    for (std::size_t t = 0; t < rows.size(); ++t) {
      jvmtiFrameInfo frames[kScanDepth];
      jint count = 0;
      if (jvmti->GetStackTrace(rows[t].thread, 0, kScanDepth, frames, &count) != JVMTI_ERROR_NONE) continue;
      int jdbc_depth = -1;
      int fd = -1;
      for (jint d = 0; d < count; ++d) {
        LocalFrame per(env, 16);
        jclass klass = nullptr;
        if (jvmti->GetMethodDeclaringClass(frames[d].method, &klass) != JVMTI_ERROR_NONE) continue;
        for (jclass iface : jdbc)
          if (iface != nullptr && env->IsAssignableFrom(klass, iface)) jdbc_depth = static_cast<int>(d);
        if (fd < 0 && g_jvm.can_locals) {
          const std::string& cls = names.lookup(frames[d].method).cls;
          for (const char* s : kSocketClasses) {
            if (cls != s) continue;
            // Held still, the frame must still be the one the trace showed.
            Suspended hold(env, rows[t].thread);
            jmethodID now = nullptr;
            jlocation loc = 0;
            jobject self = nullptr;
            if (jvmti->GetFrameLocation(rows[t].thread, d, &now, &loc) == JVMTI_ERROR_NONE &&
                now == frames[d].method &&
                jvmti->GetLocalInstance(rows[t].thread, d, &self) == JVMTI_ERROR_NONE && self != nullptr)
              fd = descriptor_of(env, self);
          }
        }
      }
      if (jdbc_depth >= 0) callers.push_back({t, fd, jdbc_depth + 1});
    }
  }
  a.add("connections");
  a.gs();
  a.addf("%zu", n);
  for (std::size_t i = 0; i < n; ++i) {
    const DbConn& c = conns[i];
    a.fs();
    a.add("conn");
    a.gs();
    a.addf(std::strchr(c.remote_addr, ':') != nullptr ? "[%s]:%d" : "%s:%d", c.remote_addr, c.remote_port);
    a.gs();
    a.addf("%d", c.local_port);
    a.gs();
    const JdbcThread* owner = nullptr;
    for (const JdbcThread& j : callers)
      if (j.fd >= 0 && j.fd == c.fd) owner = &j;
    if (owner == nullptr) {
      a.add("^");
      a.gs();
      a.add("^");
      a.gs();
      a.add("^");
      continue;
    }
    const ThreadRow& r = rows[owner->row];
    a.addf("%lld", static_cast<long long>(r.id));
    a.gs();
    a.add_clean(r.name);
    a.gs();
    a.add(java_state_name(r.jvmti_state));
    add_top_frames(env, names, r.thread, owner->frames < kDbFrames ? owner->frames : kDbFrames, a);
  }
  a.finish();
}

}  // namespace agent
