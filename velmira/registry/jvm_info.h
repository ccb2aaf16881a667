// JvmInfo: the registry record of one agent, Java or DB. Texts are
// NUL-terminated with the capacities below (capacity includes the NUL) and
// are filled only through copy_text.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace velmira {

constexpr std::size_t kVendorCap = 64;
constexpr std::size_t kVersionCap = 64;
constexpr std::size_t kIpAddressCap = 32;
constexpr std::size_t kHostNameCap = 256;
constexpr std::size_t kJvmNameCap = 512;
constexpr std::size_t kUserNameCap = 64;
constexpr std::size_t kJvmIdSysPropCap = 256;
constexpr std::size_t kJvmGroupIdSysPropCap = 256;
constexpr std::size_t kOsNameCap = 64;
constexpr std::size_t kPoolNameCap = 64;
constexpr std::size_t kHeapDumpMessageCap = 512;
constexpr std::size_t kAgentIdCap = 256;

// Everything of a record that is reset to zero when the registry starts.
//
// Locking: a registration fills the record (texts, status, id, sock,
// tlsContext, peerPort, the integers, lastPing) while holding both its
// agent_lock and registry_lock, in that order, and so do the exchanges that
// change status, sock and tlsContext. A holder of either lock therefore
// reads a record that is either untouched or complete; an exchange reads it
// under agent_lock. The texts Java sets later (poolName, jvmName,
// javaJvmId, logLevel, heapDumpMessage) change under registry_lock.
struct JvmInfoData {
  char vendor[kVendorCap];
  char version[kVersionCap];
  char ipAddress[kIpAddressCap];
  char hostName[kHostNameCap];
  char jvmName[kJvmNameCap];
  char userName[kUserNameCap];
  char jvmIdSysProp[kJvmIdSysPropCap];
  char jvmGroupIdSysProp[kJvmGroupIdSysPropCap];
  char osName[kOsNameCap];
  char poolName[kPoolNameCap];
  int optimizationLevel;
  char heapDumpMessage[kHeapDumpMessageCap];
  char status;  // 'A' active, 'U' unsupported, 'D' dead, 0 never used
  int heapDumpState;  // 0 none, 2 requested, 1 running
  int id;             // slot in its table
  char agentId[kAgentIdCap];
  int javaJvmId;
  std::uint16_t peerPort;
  int sock;           // 0 = none
  void* tlsContext;   // 0 = none
  int isDb;
  int logLevel;
  int maxHeap;
  int cpuCount;
  int rmiPort;
  struct timeval lastPing;
  struct JvmInfo* next;  // guarded by registry_lock
};

struct JvmInfo : JvmInfoData {
  std::atomic<int> busy{0};  // 1 while a thread holds agent_lock; informational
  std::mutex agent_lock;     // serialises exchanges on this agent's connection
  // A "CZPRequest" that waits for agent_lock to be free; written by the
  // holder of the lock (see velmira/channel/agent_access.h).
  std::atomic<bool> czpPending{false};
};

// heapDumpState changes under the agent lock but is read by queries without
// it (a query may come from a Java callback made while that lock is held),
// so every access after registration goes through these atomic accessors.
inline int load_heap_dump_state(const JvmInfo& rec) {
  return std::atomic_ref<int>(const_cast<int&>(rec.heapDumpState)).load(std::memory_order_acquire);
}
inline void store_heap_dump_state(JvmInfo& rec, int state) {
  std::atomic_ref<int>(rec.heapDumpState).store(state, std::memory_order_release);
}

}  // namespace velmira
