// Record views taken under registry_lock. The agent lock guard, AgentAccess,
// is velmira/channel/agent_access.h.
#pragma once

#include <cstddef>

#include "velmira/registry/jvm_info.h"

namespace velmira::dispatch {

// Texts of a record, copied under registry_lock so that a caller can use
// them while the listener changes the record.
struct AgentView {
  int id = 0;
  char status = 0;
  int javaJvmId = 0;
  char hostName[registry::kHostNameCap] = "";
  char agentId[registry::kAgentIdCap] = "";
  char osName[registry::kOsNameCap] = "";
  char vendor[registry::kVendorCap] = "";
  char version[registry::kVersionCap] = "";
  char poolName[registry::kPoolNameCap] = "";
};

// Caller holds registry_lock.
void copy_view(const registry::JvmInfo& rec, AgentView* out);
// Takes registry_lock.
AgentView view_of(const registry::JvmInfo& rec);

}  // namespace velmira::dispatch
