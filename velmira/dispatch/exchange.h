// Pieces of the exchange sequence for callers that do more than one
// exchange under the agent's lock (the whole sequence in one call is
// exchange_with_agent), and record views taken under registry_lock.
#pragma once

#include <cstddef>

#include "velmira/registry/jvm_info.h"

namespace velmira::dispatch {

// Holds rec's agent lock for the life of the object.
class AgentAccess {
 public:
  AgentAccess(JvmInfo* rec, const char* request);
  ~AgentAccess();
  AgentAccess(const AgentAccess&) = delete;
  AgentAccess& operator=(const AgentAccess&) = delete;

 private:
  JvmInfo* rec_;
};

// Texts of a record, copied under registry_lock so that a caller can use
// them while the listener changes the record.
struct AgentView {
  int id = 0;
  char status = 0;
  int javaJvmId = 0;
  char hostName[kHostNameCap] = "";
  char agentId[kAgentIdCap] = "";
  char osName[kOsNameCap] = "";
  char vendor[kVendorCap] = "";
  char version[kVersionCap] = "";
  char poolName[kPoolNameCap] = "";
};

// Caller holds registry_lock.
void copy_view(const JvmInfo& rec, AgentView* out);
// Takes registry_lock.
AgentView view_of(const JvmInfo& rec);

}  // namespace velmira::dispatch
