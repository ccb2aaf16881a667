// Queries of Java's own view of the agents: slot queries, lookups by other
// keys and the pool listing. Each reads the registry under registry_lock
// and returns at once; any thread may call them.
//
// A slot is an index of the Java-agent table, 0 to 255. Slot queries read
// the record whatever its state, so a slot never used gives empty texts and
// zero numbers.
#pragma once

#include <optional>
#include <string>

namespace velmira::dispatch {

std::string getJvmPoolName(int slot);                 // "" outside 0..255
int getjvmOptimizationlevel(int slot);                // -1 outside
int getYolJvmId(int slot);                            // javaJvmId; -1 outside
std::optional<std::string> getYolJvmHostname(int slot);  // nullopt outside
std::string getJvmIP(int slot);                       // "0.0.0.0" outside
std::optional<std::string> getJvmName(int slot);      // nullopt outside

// "JVM_ID=%d&JVM_MACHINE=%s&JVM_PORT=%s" (registry id, host name, agent
// identifier) of the first active Java agent whose ipAddress is ip and
// whose rmiPort is the leading decimal value of rmi_port; "" when none.
std::string getJVM(const char* ip, const char* rmi_port);

// Registry id, in decimal, of the first active Java agent whose jvmName is
// "<machine>:<port>"; "" when none or when that text needs 256 bytes or
// more (with a message).
std::string getJvmIdFromActiveList(const char* machine, const char* port);

// 1 when a DB agent on the active list has both host name and user name.
int checkDorvat(const char* host, const char* user);

// The agents of pool (exact match) on the Java active list:
//   "JVMs in Pool" RS { host GS jvmName GS agentId GS id RS } ...
// with the last RS replaced by US; "" on failure.
std::string jvmsInPool(const char* pool);

}  // namespace velmira::dispatch
