// The listener status that requests check before they go to an agent.
#pragma once

#include <cstddef>

namespace velmira::settings {

constexpr std::size_t kStatcodeCap = 512;

// Listener status: "Initializing", "Ready", or the text of a start-up
// failure; empty before the first start. Guarded by its own lock.
void get_statcode(char* out, std::size_t cap);
void set_statcode(const char* text);

}  // namespace velmira::settings
