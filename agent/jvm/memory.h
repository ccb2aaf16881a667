// "showmem" 512 and the JVM summary of "showyol": what only
// java.lang.management tells (memory pools, collectors, heap use, the
// runtime's name and input arguments), read through JNI on the agent's
// thread.
//
// The agent's request thread only.
#pragma once

#include <jni.h>

#include "agent/answer.h"

namespace agent {

// Lines "pool" GS name GS type GS used GS committed GS max (bytes; max -1
// when undefined), then "collector" GS name GS count GS time-ms.
void answer_memory_pools(JNIEnv* env, Answer& a);

struct MemoryUse {
  long long used = -1, committed = -1, max = -1;
};
// Heap (heap true) or non-heap use from the MemoryMXBean.
MemoryUse memory_use(JNIEnv* env, bool heap);

// Sums of the collection counts and times of every collector.
void gc_totals(JNIEnv* env, long long* count, long long* time_ms);

// The JVM's input arguments joined by blanks into out (cap bytes).
void input_arguments(JNIEnv* env, char* out, std::size_t cap);

}  // namespace agent
