// Names as Java shows them, from what JVMTI gives: class names from
// type signatures, and java.lang.Thread.State names from thread state
// flags.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>

namespace agent {

// "Ljava/lang/String;" gives "java.lang.String", "[I" "int[]",
// "[[Ljava/lang/Object;" "java.lang.Object[][]". Text of another form is
// copied as it is. out has cap bytes and is always terminated.
void class_name_from_signature(const char* sig, char* out, std::size_t cap);

// NEW, RUNNABLE, BLOCKED, WAITING, TIMED_WAITING or TERMINATED for the
// flags of GetThreadState.
const char* java_state_name(int jvmti_state);

}  // namespace agent
