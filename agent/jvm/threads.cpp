// Thread lists and stack dumps.
#include "agent/jvm/threads.h"

#include <cstring>

#include "agent/jvm/jni_util.h"
#include "agent/jvm/jvm_env.h"
#include "agent/type_names.h"
#include "base/bounded_text.h"

namespace agent {

namespace {

jmethodID thread_get_id(JNIEnv* env) {
  static jmethodID id = nullptr;
  if (id != nullptr) return id;
  jclass c = env->FindClass("java/lang/Thread");
  if (c == nullptr) {
    jni_clear(env);
    return nullptr;
  }
  id = env->GetMethodID(c, "getId", "()J");
  if (id == nullptr) jni_clear(env);
  env->DeleteLocalRef(c);
  return id;
}

void add_thread_head(Answer& a, const ThreadRow& r) {
  a.addf("%lld", static_cast<long long>(r.id));
  a.gs();
  a.add_clean(r.name);
  a.gs();
  a.add(java_state_name(r.jvmti_state));
}

}  // namespace

void describe_thread(JNIEnv* env, jthread t, ThreadRow& row) {
  jvmtiEnv* jvmti = g_jvm.jvmti;
  row.thread = t;
  jvmtiThreadInfo info;
  std::memset(&info, 0, sizeof info);
  if (jvmti->GetThreadInfo(t, &info) == JVMTI_ERROR_NONE) {
    velmira::copy_text(row.name, info.name != nullptr ? info.name : "");
    row.daemon = info.is_daemon != 0;
    row.priority = info.priority;
    if (info.name != nullptr) jvmti->Deallocate(reinterpret_cast<unsigned char*>(info.name));
    if (info.thread_group != nullptr) env->DeleteLocalRef(info.thread_group);
    if (info.context_class_loader != nullptr) env->DeleteLocalRef(info.context_class_loader);
  }
  jint state = 0;
  if (jvmti->GetThreadState(t, &state) == JVMTI_ERROR_NONE) row.jvmti_state = state;
  if (jmethodID get_id = thread_get_id(env)) {
    const jlong id = env->CallLongMethod(t, get_id);
    row.id = jni_clear(env) ? id : -1;
  }
  jlong cpu = -1;
  if (g_jvm.can_cpu && jvmti->GetThreadCpuTime(t, &cpu) != JVMTI_ERROR_NONE) cpu = -1;
  row.cpu_ns = cpu;
}

bool snapshot_threads(JNIEnv* env, std::vector<ThreadRow>& rows) {
  rows.clear();
  jint count = 0;
  jthread* threads = nullptr;
  if (g_jvm.jvmti->GetAllThreads(&count, &threads) != JVMTI_ERROR_NONE) return false;
  if (env->EnsureLocalCapacity(count + 32) != 0) jni_clear(env);
  rows.resize(static_cast<std::size_t>(count));
  for (jint i = 0; i < count; ++i) describe_thread(env, threads[i], rows[static_cast<std::size_t>(i)]);
  g_jvm.jvmti->Deallocate(reinterpret_cast<unsigned char*>(threads));
  return true;
}

const FrameNames::Method& FrameNames::lookup(jmethodID m) {
  auto it = cache_.find(m);
  if (it != cache_.end()) return it->second;
  Method info;
  JvmtiPtr<char> name(jvmti_);
  info.name = jvmti_->GetMethodName(m, name.out(), nullptr, nullptr) == JVMTI_ERROR_NONE ? name.get() : "?";
  jclass klass = nullptr;
  char text[512] = "?";
  if (jvmti_->GetMethodDeclaringClass(m, &klass) == JVMTI_ERROR_NONE) {
    class_name(jvmti_, klass, text, sizeof text);
    if (g_jvm.can_source) {
      JvmtiPtr<char> file(jvmti_);
      if (jvmti_->GetSourceFileName(klass, file.out()) == JVMTI_ERROR_NONE) info.file = file.get();
    }
    // The class reference is local to the request thread's frame.
    JNIEnv* env = nullptr;
    if (g_jvm.vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK)
      env->DeleteLocalRef(klass);
  }
  info.cls = text;
  jboolean native = JNI_FALSE;
  if (jvmti_->IsMethodNative(m, &native) == JVMTI_ERROR_NONE) info.native = native != JNI_FALSE;
  if (g_jvm.can_lines && !info.native) {
    jint n = 0;
    JvmtiPtr<jvmtiLineNumberEntry> table(jvmti_);
    if (jvmti_->GetLineNumberTable(m, &n, table.out()) == JVMTI_ERROR_NONE)
      for (jint i = 0; i < n; ++i) info.lines.emplace_back(table[i].start_location, table[i].line_number);
  }
  return cache_.emplace(m, std::move(info)).first->second;
}

jint FrameNames::line_of(const Method& info, jlocation loc) {
  jint line = -1;
  jlocation best = -1;
  for (const auto& [start, number] : info.lines) {
    if (start <= loc && start >= best) {
      best = start;
      line = number;
    }
  }
  return line;
}

void FrameNames::add_frame(Answer& a, jmethodID m, jlocation loc) {
  const Method& info = lookup(m);
  a.add("at");
  a.gs();
  a.add_clean(info.cls.c_str());
  a.gs();
  a.add_clean(info.name.c_str());
  a.gs();
  a.add_clean(info.file.empty() ? "?" : info.file.c_str());
  a.gs();
  const jint line = info.native ? -2 : line_of(info, loc);
  if (line == -2)
    a.add("native");
  else if (line < 0)
    a.add("?");
  else
    a.addf("%d", static_cast<int>(line));
}

void FrameNames::frame_text(jmethodID m, jlocation loc, char* out, std::size_t cap) {
  const Method& info = lookup(m);
  const jint line = info.native ? -2 : line_of(info, loc);
  char where[64];
  if (line == -2)
    velmira::copy_text(where, "Native Method");
  else if (line < 0)
    velmira::format_text(where, sizeof where, "%s", info.file.empty() ? "Unknown Source" : info.file.c_str());
  else
    velmira::format_text(where, sizeof where, "%s:%d", info.file.empty() ? "?" : info.file.c_str(),
                         static_cast<int>(line));
  velmira::format_text(out, cap, "%s.%s(%s)", info.cls.c_str(), info.name.c_str(), where);
}

void add_top_frames(JNIEnv* /*env*/, FrameNames& names, jthread t, int n, Answer& a) {
  if (n <= 0) return;
  jvmtiFrameInfo frames[64];
  if (n > 64) n = 64;
  jint count = 0;
  if (g_jvm.jvmti->GetStackTrace(t, 0, n, frames, &count) != JVMTI_ERROR_NONE) return;
  for (jint i = 0; i < count; ++i) {
    a.rs();
    names.add_frame(a, frames[i].method, frames[i].location);
  }
}

bool snapshot_threads_for(JNIEnv* env, const LocalFrame& frame, std::vector<ThreadRow>& rows, Answer& a) {
  if (frame.ok() && snapshot_threads(env, rows)) return true;
  a.error("the thread list is not available");
  return false;
}

void answer_thread_list(JNIEnv* env, Answer& a) {
  LocalFrame frame(env, 64);
  std::vector<ThreadRow> rows;
  if (!snapshot_threads_for(env, frame, rows, a)) return;
  bool first = true;
  for (const ThreadRow& r : rows) {
    if (!first) a.rs();
    first = false;
    add_thread_head(a, r);
    a.gs();
    a.add(r.daemon ? "daemon" : "user");
    a.gs();
    a.addf("%d", r.priority);
    a.gs();
    if (r.cpu_ns < 0)
      a.add("?");
    else
      a.addf("%lld", static_cast<long long>(r.cpu_ns / 1000000));
  }
  a.finish();
}

void answer_stacks(JNIEnv* env, Answer& a) {
  LocalFrame frame(env, 64);
  jvmtiStackInfo* stacks = nullptr;
  jint count = 0;
  if (!frame.ok() || g_jvm.jvmti->GetAllStackTraces(kMaxStackDepth, &stacks, &count) != JVMTI_ERROR_NONE) {
    a.error("the stacks are not available");
    return;
  }
  if (env->EnsureLocalCapacity(count * 2 + 32) != 0) jni_clear(env);
  FrameNames names(g_jvm.jvmti);
  for (jint i = 0; i < count; ++i) {
    ThreadRow r;
    describe_thread(env, stacks[i].thread, r);
    if (i > 0) a.rs();
    add_thread_head(a, r);
    for (jint f = 0; f < stacks[i].frame_count; ++f) {
      a.rs();
      names.add_frame(a, stacks[i].frame_buffer[f].method, stacks[i].frame_buffer[f].location);
    }
    if (a.cut()) break;
  }
  g_jvm.jvmti->Deallocate(reinterpret_cast<unsigned char*>(stacks));
  a.finish();
}

}  // namespace agent
