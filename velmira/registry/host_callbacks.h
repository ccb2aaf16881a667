// Calls from the native side into the Java console: the static callbacks
// of Yollisten. The JNI layer installs the real implementation; tests
// install a recorder. Each call runs on the calling thread (a JNI
// implementation uses that thread's own environment).
#pragma once

#include <string>

namespace velmira::registry {

// Arguments of informAgentConnect, in call order.
struct AgentConnectInfo {
  int index;                  // global agent index
  const char* hostName;
  const char* agentId;
  const char* status;         // "Active", "Unsupported" or "Other"
  int logLevel;
  int maxHeap;
  int cpuCount;
  const char* osName;
  const char* userName;
  const char* addresses;
  const char* jvmIdSysProp;
  const char* jvmGroupIdSysProp;
  const char* pool;
  const char* inputArguments;  // null when absent
  int optimizationLevel;
};

class HostCallbacks {
 public:
  virtual ~HostCallbacks() = default;

  enum class Result { kOk, kNull, kMissing };

  // informAgentConnect. kOk with the answer text (at most 5,119 bytes are
  // used), kNull for a null answer, kMissing when Java has no such method
  // (the caller prints its message).
  virtual Result inform_agent_connect(const AgentConnectInfo& info, std::string* answer) = 0;

  // deleteAgent. False when Java has no such method.
  virtual bool delete_agent(int index) = 0;

  // getActiveRules. kOk with the text, kNull for a null result, kMissing
  // when Java has no such method.
  virtual Result get_active_rules(std::string* rules) = 0;
};

// The installed callbacks; never null (a default that finds no Java
// methods is installed until the listener starts).
HostCallbacks& host_callbacks();
void set_host_callbacks(HostCallbacks* callbacks);

}  // namespace velmira::registry
