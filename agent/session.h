// The agent's life on its link thread (a JVMTI agent thread, a daemon):
// read the JVM's identity, connect to the console, register, answer
// PING and requests one at a time, and after a lost link connect again
// after a growing, jittered pause (agent/backoff.h). A reconnect wait
// ("yolretry") of 0 ends the link for good, as for dorvat.
//
// The settings the console changes ("NoProcessing") belong to the link
// thread; only the heap-dump helper reads the configuration, which is
// fixed before the link thread starts.
#pragma once

#include <jni.h>

#include <atomic>

#include "agent/options.h"
#include "agent/rules.h"

namespace agent {

constexpr int kDefaultRetrySeconds = 30;

struct AgentSettings {
  char heap_dir[kPathCap] = "";
  int retry_seconds = kDefaultRetrySeconds;
  ActiveRules rules;
  char rules_text[1024] = "";
};

// The options the agent was loaded with and the wallet password (cleared
// once TLS is set up). Written by the load before the link thread starts.
struct AgentConfig {
  AgentOptions options;
  char password[kPasswordCap] = "";
};

AgentConfig& agent_config();
AgentSettings& agent_settings();

// Set when the JVM is going down: the link thread leaves at its next wait.
extern std::atomic<bool> agent_stopping;

// The link thread's body.
void run_session(JNIEnv* env);

// Sends the heap-dump notice with text on a fresh connection (the
// heap-dump helper thread).
void send_heap_notice(const char* text);

}  // namespace agent
