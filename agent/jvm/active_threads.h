// "showstack" 8192 and "showyol" 32768: the threads that used CPU since
// the last poll beyond the active-thread rules (agent/rules.h), busiest
// first, with their top frames. The first poll measures from the agent's
// start. The CPU times of the last poll are kept here.
//
// The agent's request thread only.
#pragma once

#include <jni.h>

#include "agent/answer.h"
#include "agent/rules.h"

namespace agent {

// A head line "interval-ms" GS milliseconds since the last poll, then per
// thread id GS name GS state GS cpu-ms, each followed by its "at" lines.
void answer_active_threads(JNIEnv* env, const ActiveRules& rules, Answer& a);

// Takes the CPU times of every thread as the base of the next poll.
void reset_active_base(JNIEnv* env);

}  // namespace agent
