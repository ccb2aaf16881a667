// The JVM as the agent holds it: the JavaVM, the agent's JVMTI
// environment and the capabilities it was given. Set once by the load
// (entry.cpp) before any agent thread starts; read-only afterwards, so
// any thread may read it.
#pragma once

#include <jvmti.h>

namespace agent {

struct AgentJvm {
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  bool loaded_at_start = false;
  bool can_locals = false;    // can_access_local_variables: only when loaded at start
  bool can_monitors = false;  // owned and contended monitors, monitor usage
  bool can_cpu = false;       // can_get_thread_cpu_time
  bool can_tags = false;      // can_tag_objects (the class histogram)
  bool can_lines = false;     // line numbers
  bool can_source = false;    // source file names
};

extern AgentJvm g_jvm;

// Asks for every capability the agent uses that the JVM can still give
// (fewer when attached late) and records which it got. JVMTI_ERROR_NONE
// or the error of AddCapabilities.
jvmtiError acquire_capabilities(jvmtiEnv* jvmti, bool at_start);

}  // namespace agent
