// The quick hash: a 32-bit hash of UTF-16 code units (SuperFastHash in its
// first published form, five-step final mixing, over 16-bit units in place
// of bytes). Unsigned 32-bit arithmetic throughout. Pure; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::transform {

// Hash of the first n units; 0 when n is 0 or units is null.
std::int32_t quick_hash(const std::uint16_t* units, std::size_t n);

}  // namespace velmira::transform
