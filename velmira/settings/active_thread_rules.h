// The active-thread rules the console holds for its Java agents: the text
// (set by Java, or fetched from it at the first registration) and the one
// update request that carries it to an agent. The pushes that send it are
// channel/registration_pushes.h (at registration) and dispatch/active_rules.h (to every
// connected Java agent when Java changes the text).
#pragma once

#include <cstddef>

namespace velmira::settings {

constexpr std::size_t kActiveThreadRulesCap = 960;
// Size of a buffer for the update request: the prefix, the whole text and
// the terminator the exchange appends.
constexpr std::size_t kActiveRulesRequestSize = kActiveThreadRulesCap + 64;

// The active-thread rule text pushed to every registering agent; at most
// 959 bytes are kept (longer text is cut; set returns false then). Any
// thread may call; guarded by its own lock.
void get_active_thread_rules(char* out, std::size_t cap);
bool set_active_thread_rules(const char* rules);

// Builds the update request "4|NoProcessing|activethreads|<rules>" into out
// (size bytes, at least kActiveRulesRequestSize for a whole text). Built
// afresh for every exchange: the exchange appends its terminator in place.
bool active_rules_request(char* out, std::size_t size, const char* rules);

}  // namespace velmira::settings
