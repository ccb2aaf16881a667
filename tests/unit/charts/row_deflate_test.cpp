// The runs-and-repeats compressor against zlib's inflate: every stream
// must inflate to its input, within the bound, over inputs that reach each
// of its codes (literals of 8 and 9 bits, runs and repeats of every length
// class, repeats at the longest distance) and the worst case of no match.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "velmira/charts/row_deflate.h"

namespace velmira::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes inflated(const Bytes& z, std::size_t expected) {
  Bytes out(expected + 16);
  uLongf n = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())) != Z_OK) return {0xEE};
  out.resize(n);
  return out;
}

// Rows of `stride` octets, each led by a 0 like a PNG row: a background
// of 7 with `marks` octets changed per row at positions that drift.
Bytes chart_like(std::size_t rows, std::size_t stride, int marks, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(rows * stride, 7);
  for (std::size_t r = 0; r < rows; ++r) {
    b[r * stride] = 0;
    for (int m = 0; m < marks; ++m)
      b[r * stride + 1 + rng() % (stride - 1)] = static_cast<std::uint8_t>(rng());
  }
  return b;
}

TEST(RowDeflate, InflatesToItsInputWithinTheBound) {
  std::mt19937 rng(27);
  Bytes noise(70000);
  for (auto& o : noise) o = static_cast<std::uint8_t>(rng());
  Bytes ramps;
  for (int len = 1; len <= 600; ++len)
    ramps.insert(ramps.end(), static_cast<std::size_t>(len), static_cast<std::uint8_t>(len));
  struct Case {
    std::string what;
    Bytes in;
    std::size_t stride;
  } cases[] = {
      {"empty", {}, 801},
      {"one octet", {200}, 801},
      {"two octets", {5, 5}, 1},
      {"a run far longer than a match", Bytes(100000, 0), 801},
      {"runs of every length", ramps, 0},
      {"noise: literals only", noise, 801},
      {"chart-like rows, 800 wide", chart_like(300, 801, 12, 1), 801},
      {"chart-like rows, the longest distance", chart_like(6, 32768, 40, 2), 32768},
      {"rows beyond the longest distance: runs only", chart_like(3, 40000, 40, 3), 40000},
      {"rows of one octet", chart_like(500, 2, 0, 4), 2},
  };
  for (const Case& c : cases) {
    Bytes z(charts::repeats_bound(c.in.size()));
    const std::size_t n = charts::deflate_repeats(c.in.data(), c.in.size(), c.stride, z.data(), z.size());
    ASSERT_GT(n, 0u) << c.what;
    ASSERT_LE(n, z.size()) << c.what;
    z.resize(n);
    ASSERT_EQ(inflated(z, c.in.size()), c.in) << c.what;
  }
}

TEST(RowDeflate, RefusesAnOutputTooSmall) {
  const Bytes in = chart_like(50, 101, 30, 5);
  Bytes z(charts::repeats_bound(in.size()));
  const std::size_t full = charts::deflate_repeats(in.data(), in.size(), 101, z.data(), z.size());
  ASSERT_GT(full, 0u);
  for (std::size_t cap : {std::size_t{0}, std::size_t{5}, full / 2, full - 1}) {
    EXPECT_EQ(charts::deflate_repeats(in.data(), in.size(), 101, z.data(), cap), 0u) << cap;
  }
  EXPECT_EQ(charts::deflate_repeats(in.data(), in.size(), 101, z.data(), full), full);
}

}  // namespace
}  // namespace velmira::testing
