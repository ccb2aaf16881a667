// A thread held still while the agent reads its frames' locals: newer
// JVMs give the locals of a thread only while it is suspended. The
// thread is held only as long as the reading takes, no Java code runs
// meanwhile, so nothing the agent does waits for it; the agent's own
// thread is never suspended, and without the capability nothing is.
//
// The agent's request thread only.
#pragma once

#include <jni.h>
#include <jvmti.h>

namespace agent {

class Suspended {
 public:
  Suspended(JNIEnv* env, jthread t);
  ~Suspended();
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;

 private:
  jthread thread_;
  bool held_ = false;
};

}  // namespace agent
