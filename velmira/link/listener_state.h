// Process-wide state of the agent listener that other subsystems read.
#pragma once

#include <atomic>
#include <cstddef>

namespace velmira {

constexpr std::size_t kStatcodeCap = 512;
constexpr std::size_t kActiveThreadRulesCap = 960;

// Listener status: "Initializing", "Ready", or the text of a start-up
// failure; empty before the first start. Guarded by its own lock.
void get_statcode(char* out, std::size_t cap);
void set_statcode(const char* text);

// 1 after Yollisten.destroyYol; read by the listener every 10 seconds.
extern std::atomic<int> destroyYolConsole;

// 4, 2 or 3 by the console JVM's vendor text.
extern std::atomic<int> arrayElemOffset;

// The offset for a vendor text: 4 when it contains "Quelbor", else 2 when
// it contains "IBM", else 3 (also for null).
int array_elem_offset_for(const char* vendor_version);

// The active-thread rule text pushed to every registering agent; at most
// 959 bytes are kept (longer text is cut; set returns false then). Any
// thread may call; guarded by its own lock.
void get_active_thread_rules(char* out, std::size_t cap);
bool set_active_thread_rules(const char* rules);

}  // namespace velmira
