// The Java VM that loaded the library.
#pragma once

#include <jni.h>

namespace velmira::jni {

extern JavaVM* java_vm;

// The JNI environment of the calling thread, or null when the thread is not
// attached to the VM.
JNIEnv* current_env();

}  // namespace velmira::jni
