// Process-wide state of the agent listener that other subsystems read.
#pragma once

#include <atomic>
#include <cstddef>

namespace velmira {

constexpr std::size_t kStatcodeCap = 512;

// Listener status: "Initializing", "Ready", or the text of a start-up
// failure; empty before the first start. Guarded by its own lock.
void get_statcode(char* out, std::size_t cap);
void set_statcode(const char* text);

// 1 after Yollisten.destroyYol; read by the listener every 10 seconds.
extern std::atomic<int> destroyYolConsole;

// 4, 2 or 3 by the console JVM's vendor text.
extern std::atomic<int> arrayElemOffset;

}  // namespace velmira
