// Holding a thread still while its locals are read.
#include "agent/jvm/suspend.h"

#include "agent/jvm/jvm_env.h"

namespace agent {

Suspended::Suspended(JNIEnv* env, jthread t) : thread_(t) {
  jthread self = nullptr;
  if (!g_jvm.can_suspend || g_jvm.jvmti->GetCurrentThread(&self) != JVMTI_ERROR_NONE) return;
  const bool own = env->IsSameObject(self, t);
  env->DeleteLocalRef(self);
  held_ = !own && g_jvm.jvmti->SuspendThread(t) == JVMTI_ERROR_NONE;
}

Suspended::~Suspended() {
  if (held_) g_jvm.jvmti->ResumeThread(thread_);
}

}  // namespace agent
