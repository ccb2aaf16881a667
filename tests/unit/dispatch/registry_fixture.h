// Puts agent records into the registry as a registration would, without a
// listener or a connection.
#pragma once

#include <mutex>

#include "base/bounded_text.h"
#include "velmira/registry/registry.h"

namespace velmira::testing {

// AgentFields holds the values of one agent, with defaults that let a test set only the fields it
// looks at. add_agent takes a free record of the chosen kind under registry_lock, fills it from
// these values and returns it.
struct AgentFields {
  const char* host = "hostA";
  const char* agentId = "7001";
  const char* pool = "poolA";
  const char* jvmName = "hostA:7001";
  const char* ip = "10.0.0.1";
  const char* user = "dbowner";
  int javaJvmId = 0;
  int rmiPort = 0;
  int optimizationLevel = 0;
  int logLevel = 0;
  char status = 'A';
  int sock = 0;
};

inline registry::JvmInfo* add_agent(int isDb, const AgentFields& s) {
  velmira::MutexLock hold(registry::registry_lock);
  registry::AgentLists& lists = registry::lists_of_kind(isDb);
  registry::JvmInfo* r = registry::take_free_record(lists);
  if (r == nullptr) return nullptr;
  r->id = static_cast<int>(r - registry::table_of_kind(isDb));
  r->isDb = isDb;
  copy_text(r->hostName, s.host);
  copy_text(r->agentId, s.agentId);
  copy_text(r->poolName, s.pool);
  copy_text(r->jvmName, s.jvmName);
  copy_text(r->ipAddress, s.ip);
  copy_text(r->userName, s.user);
  copy_text(r->vendor, isDb ? "Zarnek" : "Vendor");
  copy_text(r->version, "1.0");
  copy_text(r->osName, "Linux");
  r->javaJvmId = s.javaJvmId;
  r->rmiPort = s.rmiPort;
  r->optimizationLevel = s.optimizationLevel;
  r->logLevel = s.logLevel;
  r->status = s.status;
  r->sock = s.sock;
  return r;
}

}  // namespace velmira::testing
