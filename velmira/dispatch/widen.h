// Widening of result bytes into Java characters: each byte becomes one
// character of the same value (Latin-1), so every byte an agent sends
// survives the trip into the caller's char array.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::dispatch {

void widen_latin1(const char* src, std::size_t n, std::uint16_t* dst);

}  // namespace velmira::dispatch
