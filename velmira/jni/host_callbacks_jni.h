// The Java console's callbacks (static methods of Yollisten) behind the
// HostCallbacks interface.
//
// The class reference is taken by initvar (attach) and released when the
// listener returns (detach). Calls run on the calling thread with its own
// JNI environment; a thread that is not attached to the VM finds no method.
// Missing methods are reported as such (their NoSuchMethodError cleared);
// no call leaves a Java exception pending.
#pragma once

#include <jni.h>

#include "base/mutex.h"

#include "velmira/registry/host_callbacks.h"

namespace velmira::jni {

class JniHostCallbacks final : public registry::HostCallbacks {
 public:
  // Keeps a global reference to cls and forgets cached method ids.
  void attach(JNIEnv* env, jclass cls);
  // Releases the global reference; waits for calls in progress.
  void detach(JNIEnv* env);

  Result inform_agent_connect(const registry::AgentConnectInfo& info, std::string* answer) override;
  bool delete_agent(int index) override;
  Result get_active_rules(std::string* rules) override;

 private:
  // The method id in *slot, looked up on first use while the class is held
  // (a missing method is looked up again on the next call). The caller
  // holds mu_ shared.
  jmethodID cached_method(JNIEnv* env, jmethodID* slot, const char* name, const char* sig)
      REQUIRES_SHARED(mu_);

  SharedMutex mu_;  // shared by calls, exclusive for attach/detach
  jclass yolcons_class_ GUARDED_BY(mu_) = nullptr;
  // The cached method ids of yolcons_class_: cleared under an exclusive
  // hold of mu_, set under a shared hold and id_lock (host_callbacks_jni.cpp).
  jmethodID informAgentConnectmethodID_ = nullptr;
  jmethodID deleteAgentMethodID_ = nullptr;
  jmethodID getActiveRulesMethodID_ = nullptr;
};

// The process's instance, installed by initvar.
JniHostCallbacks& jni_host_callbacks();

}  // namespace velmira::jni
