// "showstack" 2048: who holds and who waits for which monitor, and the
// deadlock cycles among threads blocked on monitor entry.
//
// The agent's request thread only.
#pragma once

#include <jni.h>

#include "agent/answer.h"

namespace agent {

// Per thread a head line id GS name GS state, then "owns" GS monitor
// lines and, for a thread that waits, "waits" GS monitor GS owner (id GS
// name, or "^"); a monitor reads class@identity-hash. Then one line per
// cycle: "DEADLOCK" GS "name (id) -> name (id) -> ..." back to the first.
void answer_monitors(JNIEnv* env, Answer& a);

}  // namespace agent
