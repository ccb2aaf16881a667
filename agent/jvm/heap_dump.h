// "showmem" 256 with options 11: a heap dump in HPROF form, written by
// com.sun.management.HotSpotDiagnosticMXBean.dumpHeap (live objects) on a
// JVMTI agent thread of its own, so the link keeps answering meanwhile.
// When the file is written (or the dump failed) the completion callback
// runs on that thread with the notice text. One dump at a time.
//
// start_heap_dump: the agent's request thread.
#pragma once

#include <jni.h>

#include <cstddef>

#include "agent/answer.h"

namespace agent {

constexpr std::size_t kHeapPathCap = 1024;

// Receives the text of the completion notice.
using HeapDumpDone = void (*)(const char* notice);

// Starts a dump into a new file in dir. Answers "JVM Heap dump started."
// followed by the file's path, or an error (one already running, no
// such folder, the helper thread could not start).
void start_heap_dump(JNIEnv* env, const char* dir, const char* agent_id, HeapDumpDone done, Answer& a);

// True while a dump runs.
bool heap_dump_running();

}  // namespace agent
