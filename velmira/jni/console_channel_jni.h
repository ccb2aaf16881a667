// The console message channel of the Windows build: every line goes to the
// console's static Yollisten.systemErrPrintln(String), serialised by
// writeMutex (velmira/common/console_messages.h).
#pragma once

#include <jni.h>

namespace velmira::jni {

// Looks systemErrPrintln up on cls (kept as a global reference) and routes
// the messages through it; a missing method leaves them on the standard
// error stream.
void open_console_channel(JNIEnv* env, jclass cls);

// Routes the messages back to the standard error stream and releases cls.
void close_console_channel(JNIEnv* env);

}  // namespace velmira::jni
