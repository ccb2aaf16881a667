// The active-thread rule text the console holds for its Java agents: set
// by Java (or fetched from it at the first registration) and pushed to
// every agent.
#pragma once

#include <cstddef>

namespace velmira {

constexpr std::size_t kActiveThreadRulesCap = 960;

// The active-thread rule text pushed to every registering agent; at most
// 959 bytes are kept (longer text is cut; set returns false then). Any
// thread may call; guarded by its own lock.
void get_active_thread_rules(char* out, std::size_t cap);
bool set_active_thread_rules(const char* rules);

}  // namespace velmira
