// Record views taken under registry_lock.
#include "velmira/dispatch/agent_view.h"

#include "base/mutex.h"

#include "base/bounded_text.h"
#include "velmira/registry/registry.h"

namespace velmira::dispatch {

// Copies an agent record field by field into a struct of the caller's own, which stays valid after
// the lock is released; view_of takes the lock and leaves the copying to copy_view.
void copy_view(const registry::JvmInfo& rec, AgentView* out) {
  out->id = rec.id;
  out->status = rec.status;
  out->javaJvmId = rec.javaJvmId;
  copy_text(out->hostName, rec.hostName);
  copy_text(out->agentId, rec.agentId);
  copy_text(out->osName, rec.osName);
  copy_text(out->vendor, rec.vendor);
  copy_text(out->version, rec.version);
  copy_text(out->poolName, rec.poolName);
}

AgentView view_of(const registry::JvmInfo& rec) {
  AgentView v;
  MutexLock hold(registry::registry_lock);
  copy_view(rec, &v);
  return v;
}

}  // namespace velmira::dispatch
