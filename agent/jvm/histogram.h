// "showstack" 1024: the class histogram of the live heap. Every loaded
// class is tagged with its index, one IterateThroughHeap pass counts the
// instances and bytes of each tag, and the tags are cleared again.
//
// The agent's request thread only.
#pragma once

#include <jni.h>

#include "agent/answer.h"

namespace agent {

constexpr int kHistogramDefaultRows = 50;
constexpr int kHistogramMaxRows = 5000;

// A head line "classes" GS count GS "instances" GS total GS "bytes" GS
// total, then the first rows classes by bytes, largest first, each
// class GS instances GS bytes.
void answer_histogram(JNIEnv* env, int rows, Answer& a);

}  // namespace agent
