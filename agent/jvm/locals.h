// "showstack" 4096: the local variables of each frame, of every thread or
// of the one thread a parameter names (its name, or its id in decimal).
// Values: primitives as Java prints them; strings quoted and cut at
// kStringShown characters; arrays as type[length] with their first
// kArrayShown elements; other objects as class@identity-hash; null as
// "null".
//
// Needs can_access_local_variables, which the JVM gives only to an agent
// loaded at start; otherwise the answer says so.
//
// The agent's request thread only.
#pragma once

#include <jni.h>

#include "agent/answer.h"

namespace agent {

constexpr int kLocalsMaxDepth = 64;
constexpr std::size_t kStringShown = 80;
constexpr int kArrayShown = 8;

// Per thread a head line id GS name GS state; per frame an "at" line; per
// variable in scope "local" GS name GS type GS value. which: null for
// every thread.
void answer_locals(JNIEnv* env, const char* which, Answer& a);

}  // namespace agent
