// JvmInfo: the registry record of one agent, Java or DB. Texts are
// NUL-terminated with the capacities below (capacity includes the NUL) and
// are filled only through copy_text.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/platform.h"
#include "base/registration_format.h"

struct ssl_st;

namespace velmira::registry {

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

// A record's status: the status byte its registration sent, until an
// exchange finds the agent gone.
constexpr char kRecordActive = kAgentActive;
constexpr char kRecordUnsupported = 'U';
constexpr char kRecordDead = 'D';  // its connection is closed
constexpr char kRecordUnused = '\0';

// A record's heap dump: none, asked for (the request is on its way), or
// running (the agent answered that it started; its notice ends it).
constexpr int kHeapDumpNone = 0;
constexpr int kHeapDumpRunning = 1;
constexpr int kHeapDumpRequested = 2;

// Everything of a record that is reset to zero when the registry starts.
//
// Locking: each field says what guards it. The two locks are the record's
// agent_lock (below; taken only through the calls of
// velmira/channel/agent_access.h) and registry_lock (velmira/registry/
// registry.h); a thread that needs both takes agent_lock first.
//   [both]     written only while holding agent_lock and then registry_lock,
//              so a holder of either lock reads it untouched or complete.
//              A registration fills a record this way, and so do the
//              exchanges that change status, sock and tlsContext.
//   [registry] written and read under registry_lock (texts Java sets after
//              registration).
//   [agent]    written and read under agent_lock.
struct JvmInfoData {
  char vendor[kVendorCap];    // [both]
  char version[kVersionCap];  // [both]
  char ipAddress[kIpAddressCap];  // [both]
  char hostName[kHostNameCap];    // [both]
  char jvmName[kJvmNameCap];      // [registry]
  char userName[kUserNameCap];    // [both]
  char jvmIdSysProp[kJvmIdSysPropCap];            // [both]
  char jvmGroupIdSysProp[kJvmGroupIdSysPropCap];  // [both]
  char osName[kOsNameCap];      // [both]
  char poolName[kPoolNameCap];  // [registry]
  int optimizationLevel;        // [both]
  char heapDumpMessage[kHeapDumpMessageCap];  // [registry]
  char status;  // kRecordActive, kRecordUnsupported, kRecordDead, kRecordUnused. [both]
  // kHeapDumpNone, kHeapDumpRequested, kHeapDumpRunning. Moved under
  // agent_lock (a completion notice clears it without that lock); after
  // registration read and written only through
  // load_heap_dump_state/store_heap_dump_state below.
  int heapDumpState;
  int id;             // slot in its table. [both]
  char agentId[kAgentIdCap];  // [both]
  int javaJvmId;              // [registry]
  std::uint16_t peerPort;     // [both]
  // The record's connection, the descriptor and its TLS session; exchanges
  // use them as one securechannel::Connection (record_connection in
  // velmira/channel/connection.h). sock 0 = none. [both]; closed only after
  // it has been detached from the record, so a descriptor read under
  // registry_lock is still open while that lock is held.
  int sock;
  ssl_st* tlsContext;  // the TLS session on sock; null = none (plain TCP). [both], as sock
  int isDb;           // [both]
  int logLevel;       // set by a registration [both]; changed later [registry]
  int maxHeap;        // [both]
  int cpuCount;       // [both]
  int rmiPort;        // [both]
  struct timeval lastPing;  // last probe; set by a registration [both], then [agent]
  struct JvmInfo* next;  // [registry]
};

// The largest heap directory a registration pushes ("yolheapdir"; the
// request is at most 272 bytes with its terminator).
constexpr std::size_t kHeapDirCap = 240;

// The exchanges a registration owes its agent, which leave the listener
// thread (velmira/registry/push_plan.h): the log level and heap directory
// Java answered, then the active-thread rules. Guarded by push_plan_lock
// (push_plan.cpp; innermost, see push_plan.h);
// made for one registration (connection numbers it), reset by the next
// one and by the agent's removal.
struct PushPlan {
  enum class State : unsigned char {
    kNone,          // nothing owed
    kAwaitingHost,  // registered; Java not yet asked what to push
    kReady,         // owed: whoever holds the agent lock next sends it
  };
  State state = State::kNone;
  std::uint64_t connection = 0;  // the registration the plan belongs to
  bool set_log_level = false;
  int log_level = 0;
  char heap_dir[kHeapDirCap] = "";  // empty = none
};

struct JvmInfo : JvmInfoData {
  // 1 while a thread holds agent_lock: set right after it is taken and
  // cleared right before it is let go, by that thread; read by anyone
  // (the request gate reads it under registry_lock). Informational.
  std::atomic<int> busy{0};
  // Serialises exchanges on this agent's connection and guards the [agent]
  // and (with registry_lock) the [both] fields. Taken only through the
  // calls of velmira/channel/agent_access.h, before registry_lock.
  platform::AgentMutex agent_lock;
  // A "CZPRequest" that waits for agent_lock to be free: set by anyone
  // (send_czp_request), cleared and written by the holder of agent_lock.
  std::atomic<bool> czpPending{false};
  // What the current registration still owes the agent. [push_plan_lock]
  PushPlan pushes;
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

}  // namespace velmira::registry
