// The agent's diagnostics: lines on the standard error stream of the
// watched JVM, each beginning "YOL Agent: ". A line with threshold T is
// written when the agent's log level is above T; agent_msg lines always
// are. Each line is one write(2) of at most kAgentLogLineMax bytes, so
// lines from the agent's threads never interleave. Text that came from
// the console or the application goes through base/peer_text.h
// before it is shown. Secrets are never passed here.
//
// Any thread may call these.
#pragma once

#include <atomic>
#include <cstddef>

#include "base/printf_format.h"

namespace agent {

constexpr std::size_t kAgentLogLineMax = 2047;

// The log level: the "yolloglevel" setting changes it at run time.
extern std::atomic<int> agent_log_level;

inline bool agent_log_above(int threshold) {
  return agent_log_level.load(std::memory_order_relaxed) > threshold;
}

void agent_msg(const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 1, 2)));
void agent_log(int threshold, const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 2, 3)));
// "<message>: <system error text>" for the errno current at the call.
void agent_perror(int threshold, const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 2, 3)));

}  // namespace agent
