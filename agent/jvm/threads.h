// Threads and stacks of the watched JVM, as the answers show them.
//
// Snapshot: GetAllThreads and, per thread, GetThreadInfo, GetThreadState,
// the Java thread id (Thread.getId) and the CPU time when the JVM gives it.
// Frames: class, method, source file and line, looked up once per method
// per request (FrameNames).
//
// The agent's request thread only; the caller holds a LocalFrame large
// enough for the snapshot's references (thread_frame_capacity).
#pragma once

#include <jni.h>
#include <jvmti.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "agent/answer.h"
#include "agent/jvm/jni_util.h"

namespace agent {

constexpr int kMaxStackDepth = 1024;  // frames per thread in a stack dump
constexpr std::size_t kThreadNameShown = 200;

struct ThreadRow {
  jthread thread = nullptr;  // a local reference of the caller's frame
  jlong id = -1;
  char name[kThreadNameShown + 1] = "";
  int jvmti_state = 0;
  bool daemon = false;
  int priority = 0;
  jlong cpu_ns = -1;  // -1 when the JVM does not say
};

// Every live thread, in the JVM's order. Local references: one per thread.
bool snapshot_threads(JNIEnv* env, std::vector<ThreadRow>& rows);

// snapshot_threads for an answer, inside frame (which holds the thread
// references): false, with the answer's error, when either failed.
bool snapshot_threads_for(JNIEnv* env, const LocalFrame& frame, std::vector<ThreadRow>& rows, Answer& a);

// One thread's row (name, id, state, ...), for a thread reference.
void describe_thread(JNIEnv* env, jthread t, ThreadRow& row);

// Method names, source files and line tables, each looked up once.
class FrameNames {
 public:
  explicit FrameNames(jvmtiEnv* jvmti) : jvmti_(jvmti) {}
  // Appends "at" GS class GS method GS file GS line to a; line is a
  // number, "native" or "?".
  void add_frame(Answer& a, jmethodID m, jlocation loc);
  // "class.method(file:line)" into out.
  void frame_text(jmethodID m, jlocation loc, char* out, std::size_t cap);

  struct Method {
    std::string cls, name, file;
    bool native = false;
    std::vector<std::pair<jlocation, jint>> lines;
  };
  const Method& lookup(jmethodID m);
  static jint line_of(const Method& info, jlocation loc);

 private:
  jvmtiEnv* jvmti_;
  std::unordered_map<jmethodID, Method> cache_;
};

// Appends up to n top frames of thread t, each "at" line after an RS.
void add_top_frames(JNIEnv* env, FrameNames& names, jthread t, int n, Answer& a);

// "showstack" 256: one line per thread: id GS name GS state GS daemon GS
// priority GS cpu-ms, lines separated by RS.
void answer_thread_list(JNIEnv* env, Answer& a);

// "showstack" 512: per thread a head line id GS name GS state, then its
// frames, each an "at" line.
void answer_stacks(JNIEnv* env, Answer& a);

}  // namespace agent
