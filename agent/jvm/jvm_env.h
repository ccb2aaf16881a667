// The JVM as the agent holds it: the JavaVM, the agent's JVMTI
// environment and the capabilities it was given. Set once by the load
// (entry.cpp) before any agent thread starts; read-only afterwards, so
// any thread may read it.
#pragma once

#include <jvmti.h>

#include <cstddef>

namespace agent {

struct AgentJvm {
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  bool loaded_at_start = false;
  bool can_locals = false;    // can_access_local_variables: only when loaded at start
  bool can_owned = false;     // can_get_owned_monitor_info
  bool can_contended = false;  // can_get_current_contended_monitor
  bool can_usage = false;      // can_get_monitor_info
  bool can_cpu = false;       // can_get_thread_cpu_time
  bool can_tags = false;      // can_tag_objects (the class histogram)
  bool can_lines = false;     // line numbers
  bool can_source = false;    // source file names
  bool can_suspend = false;   // newer JVMs read locals only of a suspended thread
};

extern AgentJvm g_jvm;

// Asks for every capability the agent uses that the JVM can still give
// (fewer when attached late) and records which it got. JVMTI_ERROR_NONE
// or the error of AddCapabilities.
jvmtiError acquire_capabilities(jvmtiEnv* jvmti, bool at_start);

// The names of the capabilities the agent uses and did not get, blank
// separated, into out (cap bytes); empty when it has them all.
void missing_capabilities(char* out, std::size_t cap);

}  // namespace agent
