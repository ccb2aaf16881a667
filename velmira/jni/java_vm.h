// The Java VM that loaded the library.
#pragma once

#include <jni.h>

namespace velmira::jni {

extern JavaVM* java_vm;

// The JNI environment of the calling thread, or null when the thread is not
// attached to the VM.
JNIEnv* current_env();

// Attaches the calling native thread to the VM as a daemon thread named
// name (false when there is no VM or attaching failed); a thread attached
// here detaches with detach_current_thread before it ends.
bool attach_current_thread(const char* name);
void detach_current_thread();

}  // namespace velmira::jni
