// Capabilities, asked for in this one place.
#include "agent/jvm/jvm_env.h"

#include <cstring>

#include "base/bounded_text.h"

namespace agent {

AgentJvm g_jvm;

jvmtiError acquire_capabilities(jvmtiEnv* jvmti, bool at_start) {
  jvmtiCapabilities potential;
  std::memset(&potential, 0, sizeof potential);
  jvmtiError err = jvmti->GetPotentialCapabilities(&potential);
  if (err != JVMTI_ERROR_NONE) return err;
  jvmtiCapabilities want;
  std::memset(&want, 0, sizeof want);
  want.can_tag_objects = potential.can_tag_objects;
  want.can_get_owned_monitor_info = potential.can_get_owned_monitor_info;
  want.can_get_current_contended_monitor = potential.can_get_current_contended_monitor;
  want.can_get_monitor_info = potential.can_get_monitor_info;
  want.can_get_thread_cpu_time = potential.can_get_thread_cpu_time;
  want.can_get_line_numbers = potential.can_get_line_numbers;
  want.can_get_source_file_name = potential.can_get_source_file_name;
  want.can_access_local_variables = potential.can_access_local_variables;
  want.can_suspend = potential.can_suspend;
  err = jvmti->AddCapabilities(&want);
  if (err != JVMTI_ERROR_NONE) return err;
  jvmtiCapabilities have;
  std::memset(&have, 0, sizeof have);
  err = jvmti->GetCapabilities(&have);
  if (err != JVMTI_ERROR_NONE) return err;
  g_jvm.loaded_at_start = at_start;
  g_jvm.can_locals = have.can_access_local_variables != 0;
  g_jvm.can_owned = have.can_get_owned_monitor_info != 0;
  g_jvm.can_contended = have.can_get_current_contended_monitor != 0;
  g_jvm.can_usage = have.can_get_monitor_info != 0;
  g_jvm.can_cpu = have.can_get_thread_cpu_time != 0;
  g_jvm.can_tags = have.can_tag_objects != 0;
  g_jvm.can_lines = have.can_get_line_numbers != 0;
  g_jvm.can_source = have.can_get_source_file_name != 0;
  g_jvm.can_suspend = have.can_suspend != 0;
  return JVMTI_ERROR_NONE;
}

void missing_capabilities(char* out, std::size_t cap) {
  const struct {
    bool have;
    const char* name;
  } caps[] = {
      {g_jvm.can_tags, "can_tag_objects"},
      {g_jvm.can_owned, "can_get_owned_monitor_info"},
      {g_jvm.can_contended, "can_get_current_contended_monitor"},
      {g_jvm.can_usage, "can_get_monitor_info"},
      {g_jvm.can_cpu, "can_get_thread_cpu_time"},
      {g_jvm.can_lines, "can_get_line_numbers"},
      {g_jvm.can_source, "can_get_source_file_name"},
      {g_jvm.can_locals, "can_access_local_variables"},
      {g_jvm.can_suspend, "can_suspend"},
  };
  velmira::copy_text(out, cap, "");
  std::size_t len = 0;
  for (const auto& c : caps) {
    if (c.have) continue;
    velmira::format_text(out + len, cap - len, "%s%s", len > 0 ? " " : "", c.name);
    len = std::strlen(out);
  }
}

}  // namespace agent
