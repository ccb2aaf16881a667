// A zlib stream of PNG rows (each led by its filter octet) made of runs of
// one octet, repeats of the row above and, where both are short, the last
// earlier place with the same four octets, in Huffman codes built from the
// counts of that parse. A chart's palette rows are mostly runs and repeats,
// so this finds nearly what a general compressor finds at its fastest
// level, in a fraction of its time: one hash probe only where the rows
// differ, never a hash of every position.
//
// Thread-safe: each thread keeps its own list of the parse's symbols.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::charts {

// Deflate's longest distance: rows longer than this are not repeated.
constexpr std::size_t kMaxRowRepeat = 32768;

// Largest stream deflate_repeats writes for n input octets.
std::size_t repeats_bound(std::size_t n);

// Compresses in[0..n), rows of `stride` octets, into out (cap octets, at
// least repeats_bound(n)); the stream's length, or 0 when cap is too small
// or the thread's symbol list cannot be allocated. stride 0, or one beyond
// kMaxRowRepeat, finds no repeats of the row above.
std::size_t deflate_repeats(const std::uint8_t* in, std::size_t n, std::size_t stride, std::uint8_t* out,
                            std::size_t cap);

// Most symbols limited_code_lengths takes: deflate's literal/length codes.
constexpr int kMaxCodeSymbols = 288;

// Code lengths (0 for a symbol that does not occur) of a prefix code for
// the counts freq[0..n), 2 <= n <= kMaxCodeSymbols, none longer than limit
// (1 <= limit <= 15, n <= 2^limit): a Huffman code whose codes beyond limit
// are shortened, the rest lengthened as little as that needs. The code is
// always complete (its Kraft sum is exactly one), as inflaters require:
// when fewer than two symbols occur, symbols 0 and 1, or the one that
// occurs and 0 or 1, get codes of one bit.
void limited_code_lengths(const std::uint32_t* freq, int n, int limit, std::uint8_t* lengths);

}  // namespace velmira::charts
