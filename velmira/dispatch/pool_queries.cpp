// Slot queries, lookups and the pool listing.
#include "velmira/dispatch/pool_queries.h"

#include <cstring>
#include "base/mutex.h"
#include <new>

#include "velmira/channel/protocol.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"
#include "base/int_text.h"
#include "velmira/registry/registry.h"

namespace velmira::dispatch {
namespace {

// Answers lookups from the registry's records and active lists, holding registry_lock while it
// reads them. Slot queries share read_slot, which does the range check and the locking and leaves
// one field to a small lambda. The other lookups walk an active list and stop at the first match,
// except the pool listing, which walks the Java list twice: once to size its result and once to
// fill it.
constexpr std::size_t kPoolLineCap = 2048;
constexpr std::size_t kMachinePortCap = 256;

template <typename T, typename F>
T read_slot(int slot, T outside, F read) {
  registry::JvmInfo* rec = registry::java_slot(slot);
  if (rec == nullptr) return outside;
  MutexLock hold(registry::registry_lock);
  return read(*rec);
}

}  // namespace

std::string getJvmPoolName(int slot) {
  return read_slot<std::string>(slot, "", [](const registry::JvmInfo& r) { return std::string(r.poolName); });
}

int getjvmOptimizationlevel(int slot) {
  return read_slot<int>(slot, -1, [](const registry::JvmInfo& r) { return r.optimizationLevel; });
}

int getYolJvmId(int slot) {
  return read_slot<int>(slot, -1, [](const registry::JvmInfo& r) { return r.javaJvmId; });
}

std::optional<std::string> getYolJvmHostname(int slot) {
  return read_slot<std::optional<std::string>>(
      slot, std::nullopt, [](const registry::JvmInfo& r) { return std::string(r.hostName); });
}

std::string getJvmIP(int slot) {
  return read_slot<std::string>(slot, "0.0.0.0",
                                [](const registry::JvmInfo& r) { return std::string(r.ipAddress); });
}

std::optional<std::string> getJvmName(int slot) {
  return read_slot<std::optional<std::string>>(
      slot, std::nullopt, [](const registry::JvmInfo& r) { return std::string(r.jvmName); });
}

std::string getJVM(const char* ip, const char* rmi_port) {
  int port = int_from_text(rmi_port);
  MutexLock hold(registry::registry_lock);
  for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
    if (std::strcmp(r->ipAddress, ip) != 0 || r->rmiPort != port) continue;
    char out[64 + registry::kHostNameCap + registry::kAgentIdCap];
    format_text(out, sizeof out, "JVM_ID=%d&JVM_MACHINE=%s&JVM_PORT=%s", r->id, r->hostName,
                r->agentId);
    return out;
  }
  return "";
}

std::string getJvmIdFromActiveList(const char* machine, const char* port) {
  if (std::strlen(machine) + std::strlen(port) + 1 >= kMachinePortCap) {
    cons_msg("YOL Console : MACHINE NAME:PORT too big a string in  getJvmIdFromActiveList()\n");
    return "";
  }
  char name[kMachinePortCap];
  format_text(name, sizeof name, "%s:%s", machine, port);
  MutexLock hold(registry::registry_lock);
  for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
    if (std::strcmp(r->jvmName, name) == 0) return std::to_string(r->id);
  }
  return "";
}

int checkDorvat(const char* host, const char* user) {
  MutexLock hold(registry::registry_lock);
  for (registry::JvmInfo* r = registry::db_agents.active_list_start; r != nullptr; r = r->next) {
    if (std::strcmp(r->hostName, host) == 0 && std::strcmp(r->userName, user) == 0) return 1;
  }
  return 0;
}

namespace {

std::string pool_listing(const char* pool) {
  MutexLock hold(registry::registry_lock);
  std::size_t count = 0;
  for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
    if (std::strcmp(r->poolName, pool) == 0) ++count;
  }
  std::string out;
  const std::size_t room = count * kPoolLineCap + 100;
  out.reserve(room);
  char header[32];
  if (!format_text(header, sizeof header, "JVMs in Pool%c", kRS)) {
    cons_msg("YOL Console : String copy failure in jvmsInPool()\n");
    return "";
  }
  out += header;
  for (registry::JvmInfo* r = registry::java_agents.active_list_start; r != nullptr; r = r->next) {
    if (std::strcmp(r->poolName, pool) != 0) continue;
    char line[kPoolLineCap];
    if (!format_text(line, sizeof line, "%s%c%s%c%s%c%d%c", r->hostName, kGS, r->jvmName, kGS,
                     r->agentId, kGS, r->id, kRS)) {
      cons_msg("YOL Console : String copy failure for line buffer in jvmsInPool()\n");
      return "";
    }
    if (out.size() + std::strlen(line) + 1 > room) {
      cons_msg("YOL Console : Can't add all jvms to return buffer in jvmsInPool()\n");
      break;
    }
    out += line;
  }
  out.back() = kUS;
  return out;
}

}  // namespace

std::string jvmsInPool(const char* pool) {
  // When an allocation fails, unwinding out of pool_listing releases registry_lock before the
  // message is written.
  try {
    return pool_listing(pool);
  } catch (const std::bad_alloc&) {
    cons_msg("YOL Console : Malloc failure in jvmsInPool()\n");
    return "";
  }
}

}  // namespace velmira::dispatch
