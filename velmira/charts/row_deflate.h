// A zlib stream of PNG rows (each led by its filter octet) made only of
// runs of one octet and repeats of the row above, in deflate's fixed codes.
// A chart's palette rows are mostly both, so this finds nearly what a
// general compressor finds at its fastest level, in a fraction of its time:
// no hash of every position, no code tables to build.
//
// Thread-safe: no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::charts {

// Deflate's longest distance: rows longer than this are not repeated.
constexpr std::size_t kMaxRowRepeat = 32768;

// Largest stream deflate_repeats writes for n input octets.
std::size_t repeats_bound(std::size_t n);

// Compresses in[0..n), rows of `stride` octets, into out (cap octets, at
// least repeats_bound(n)); the stream's length, or 0 when cap is too small.
// stride 0, or one beyond kMaxRowRepeat, finds runs only.
std::size_t deflate_repeats(const std::uint8_t* in, std::size_t n, std::size_t stride, std::uint8_t* out,
                            std::size_t cap);

}  // namespace velmira::charts
