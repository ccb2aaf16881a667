// The runs-and-repeats compressor against zlib's inflate: every stream
// must inflate to its input, within the bound, over inputs that reach each
// of its codes (runs, repeats and hash matches of every length class,
// repeats at the longest distance), each shape of a dynamic block's header
// (every run code of the code lengths, one distance code, none) and the
// worst case of no match. The code-length builder is checked on its own:
// complete codes, cut to 15 and to 7 bits, Huffman's cost where no cut is
// needed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <queue>
#include <random>
#include <set>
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

// n octets of the values `step` * 0..values-1 with no match at all: no
// octet equals the one before it and no four octets occur twice.
Bytes matchless(std::size_t n, int values, int step, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b;
  std::set<std::uint32_t> seen;
  while (b.size() < n) {
    const auto v = static_cast<std::uint8_t>(step * static_cast<int>(rng() % static_cast<unsigned>(values)));
    if (!b.empty() && b.back() == v) continue;
    if (b.size() >= 3) {
      const std::size_t k = b.size();
      const std::uint32_t four =
          static_cast<std::uint32_t>(b[k - 3]) << 24 | b[k - 2] << 16 | b[k - 1] << 8 | v;
      if (!seen.insert(four).second) continue;
    }
    b.push_back(v);
  }
  return b;
}

// Symbol s (0..count-1) fib(s+1) times, no two equal octets side by side:
// counts as skewed as a Huffman code's can be, with matches among them.
Bytes fibonacci(int count) {
  std::vector<std::size_t> times(static_cast<std::size_t>(count));
  std::size_t total = 0;
  for (int s = 0; s < count; ++s) {
    times[static_cast<std::size_t>(s)] =
        s < 2 ? 1 : times[static_cast<std::size_t>(s - 1)] + times[static_cast<std::size_t>(s - 2)];
    total += times[static_cast<std::size_t>(s)];
  }
  // Laid out most frequent first over the even places, then the odd ones:
  // no symbol has half of them, so neighbours always differ.
  Bytes b(total);
  std::size_t at = 0;
  for (int s = count - 1; s >= 0; --s) {
    for (std::size_t k = 0; k < times[static_cast<std::size_t>(s)]; ++k) {
      b[at] = static_cast<std::uint8_t>(s * 3);
      at += 2;
      if (at >= total) at = 1;
    }
  }
  return b;
}

// What the first block's header says: its type and, for dynamic codes,
// the run codes of its code lengths and the distance code lengths.
struct Header {
  int type = -1;
  std::set<int> run_codes;
  std::vector<int> distance_lengths;
};

class BitReader {
 public:
  explicit BitReader(const Bytes& z) : z_(z) {}
  int bits(int n) {
    int v = 0;
    for (int k = 0; k < n; ++k, ++at_) {
      if (at_ / 8 >= z_.size()) throw std::out_of_range("past the end");
      v |= (z_[at_ / 8] >> (at_ % 8) & 1) << k;
    }
    return v;
  }

 private:
  const Bytes& z_;
  std::size_t at_ = 16;  // after the zlib header
};

// Reads one symbol of the canonical code of `lengths`, a bit at a time.
int decode(BitReader& r, const std::vector<int>& lengths) {
  int code = 0;
  int first = 0;
  for (int len = 1; len <= 15; ++len) {
    code |= r.bits(1);
    int count = 0;
    for (int l : lengths) count += l == len;
    if (code - first < count) {
      int k = code - first;
      for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == len && k-- == 0) return static_cast<int>(s);
      }
    }
    first = (first + count) << 1;
    code <<= 1;
  }
  throw std::runtime_error("no such code");
}

Header header(const Bytes& z) {
  BitReader r(z);
  Header h;
  r.bits(1);
  h.type = r.bits(2);
  if (h.type != 2) return h;
  const int hlit = r.bits(5) + 257;
  const int hdist = r.bits(5) + 1;
  const int hclen = r.bits(4) + 4;
  static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<int> cl(19, 0);
  for (int k = 0; k < hclen; ++k) cl[static_cast<std::size_t>(kOrder[k])] = r.bits(3);
  std::vector<int> lengths;
  while (static_cast<int>(lengths.size()) < hlit + hdist) {
    const int s = decode(r, cl);
    if (s < 16) {
      lengths.push_back(s);
      continue;
    }
    h.run_codes.insert(s);
    const int times = s == 16 ? 3 + r.bits(2) : s == 17 ? 3 + r.bits(3) : 11 + r.bits(7);
    const int v = s == 16 ? lengths.back() : 0;
    lengths.insert(lengths.end(), static_cast<std::size_t>(times), v);
  }
  h.distance_lengths.assign(lengths.begin() + hlit, lengths.end());
  return h;
}

// Distance code lengths with the trailing zeros left off.
std::vector<int> distance_lengths(std::initializer_list<std::pair<int, int>> code_length) {
  std::vector<int> v;
  for (auto [code, len] : code_length) {
    if (v.size() <= static_cast<std::size_t>(code)) v.resize(static_cast<std::size_t>(code) + 1, 0);
    v[static_cast<std::size_t>(code)] = len;
  }
  return v;
}

TEST(RowDeflate, InflatesToItsInputWithinTheBound) {
  std::mt19937 rng(27);
  Bytes noise(70000);
  for (auto& o : noise) o = static_cast<std::uint8_t>(rng());
  Bytes long_noise(3 * 32768 + 1000);
  for (auto& o : long_noise) o = static_cast<std::uint8_t>(rng());
  Bytes ramps;
  for (int len = 1; len <= 600; ++len)
    ramps.insert(ramps.end(), static_cast<std::size_t>(len), static_cast<std::uint8_t>(len));
  // A first row with no match, then the same row again: only repeats.
  Bytes same_rows = matchless(801, 16, 1, 6);
  for (int r = 0; r < 40; ++r) same_rows.insert(same_rows.end(), same_rows.begin(), same_rows.begin() + 801);
  // Text-like rows: a few glyphs of 6 octets, each written in many places.
  Bytes glyphs = chart_like(200, 801, 0, 7);
  for (std::size_t at = 801; at + 6 < glyphs.size(); at += 53) {
    for (std::size_t k = 0; k < 6; ++k)
      glyphs[at + k] = static_cast<std::uint8_t>(40 + (at / 53 % 5) * 6 + k);
  }
  constexpr int kAny = -1;
  const std::set<int> any_runs = {kAny};
  struct Case {
    std::string what;
    Bytes in;
    std::size_t stride;
    int type;  // of the first block: 1 fixed codes, 2 dynamic
    std::set<int> run_codes = {-1};
    std::vector<int> distance_lengths = {};  // empty: not checked
  } cases[] = {
      {"empty", {}, 801, 1},
      {"one octet", {200}, 801, 1},
      {"two octets", {5, 5}, 1, 1},
      {"a run far longer than a match", Bytes(100000, 0), 801, kAny},
      {"runs of every length: one distance code", ramps, 0, 2, any_runs, distance_lengths({{0, 1}, {1, 1}})},
      {"noise: literals only, repeated code lengths", noise, 801, 2, {16}},
      {"noise over several blocks", long_noise, 801, kAny},
      {"no match at all: no distance code",
       matchless(3000, 16, 1, 1),
       0,
       2,
       {18},
       distance_lengths({{0, 1}, {1, 1}})},
      {"every fifth literal: short runs of zeros", matchless(3000, 40, 5, 2), 0, 2, {17, 18}},
      {"only the row above: one distance code, far", same_rows, 801, 2, any_runs,
       distance_lengths({{0, 1}, {19, 1}})},
      {"skewed counts", fibonacci(22), 0, 2},
      {"glyphs found by the hash", glyphs, 801, 2},
      {"chart-like rows, 800 wide", chart_like(300, 801, 12, 1), 801, 2},
      {"chart-like rows, the longest distance", chart_like(6, 32768, 40, 2), 32768, kAny},
      {"rows beyond the longest distance: runs only", chart_like(3, 40000, 40, 3), 40000, kAny},
      {"rows of one octet", chart_like(500, 2, 0, 4), 2, kAny},
  };
  for (const Case& c : cases) {
    Bytes z(charts::repeats_bound(c.in.size()));
    const std::size_t n = charts::deflate_repeats(c.in.data(), c.in.size(), c.stride, z.data(), z.size());
    ASSERT_GT(n, 0u) << c.what;
    ASSERT_LE(n, z.size()) << c.what;
    z.resize(n);
    ASSERT_EQ(inflated(z, c.in.size()), c.in) << c.what;
    const Header h = header(z);
    if (c.type != kAny) {
      ASSERT_EQ(h.type, c.type) << c.what;
    }
    if (c.run_codes != any_runs) {
      for (int code : c.run_codes) ASSERT_TRUE(h.run_codes.count(code)) << c.what << ": no code " << code;
    }
    if (!c.distance_lengths.empty()) {
      ASSERT_EQ(h.distance_lengths, c.distance_lengths) << c.what;
    }
  }
}

TEST(RowDeflate, RefusesAnOutputTooSmall) {
  for (std::size_t stride : {std::size_t{101}, std::size_t{0}}) {
    const Bytes in = chart_like(50, 101, 30, 5);
    Bytes z(charts::repeats_bound(in.size()));
    const std::size_t full = charts::deflate_repeats(in.data(), in.size(), stride, z.data(), z.size());
    ASSERT_GT(full, 0u);
    // The last octets go one by one: every cap near the end is refused.
    for (std::size_t cap : {std::size_t{0}, std::size_t{5}, full / 2, full - 12, full - 9, full - 8, full - 7,
                            full - 4, full - 1}) {
      EXPECT_EQ(charts::deflate_repeats(in.data(), in.size(), stride, z.data(), cap), 0u) << cap;
    }
    Bytes exact(full);
    ASSERT_EQ(charts::deflate_repeats(in.data(), in.size(), stride, exact.data(), full), full);
    exact.resize(full);
    z.resize(full);
    EXPECT_EQ(exact, z);
  }
}

// Huffman's cost of freq: the sum of every merged weight.
std::uint64_t huffman_cost(const std::vector<std::uint32_t>& freq) {
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> q;
  for (std::uint32_t f : freq) {
    if (f != 0) q.push(f);
  }
  std::uint64_t cost = 0;
  while (q.size() > 1) {
    const std::uint64_t a = q.top();
    q.pop();
    const std::uint64_t b = q.top();
    q.pop();
    cost += a + b;
    q.push(a + b);
  }
  return cost;
}

TEST(RowDeflate, CodeLengthsAreCompleteLimitedAndHuffmansWhereTheLimitAllows) {
  std::vector<std::uint32_t> fib(22);
  for (std::size_t s = 0; s < fib.size(); ++s) fib[s] = s < 2 ? 1 : fib[s - 1] + fib[s - 2];
  std::vector<std::uint32_t> fib19(fib.begin(), fib.begin() + 19);
  std::vector<std::uint32_t> fib15(fib.begin(), fib.begin() + 15);
  std::vector<std::uint32_t> uniform(286, 9);
  std::vector<std::uint32_t> one(30, 0);
  one[5] = 40;
  std::vector<std::uint32_t> first(30, 0);
  first[0] = 3;
  std::vector<std::uint32_t> mixed(286, 0);
  std::mt19937 rng(3);
  for (auto& f : mixed) f = rng() % 3 == 0 ? 0 : 2000 + rng() % 3000;
  struct Case {
    std::string what;
    std::vector<std::uint32_t> freq;
    int limit;
    bool limit_binds;
  } cases[] = {
      {"skewed, 15 bits", fib, 15, true},
      {"skewed, the code lengths' 7 bits", fib19, 7, true},
      {"skewed, room enough", fib15, 15, false},
      {"uniform", uniform, 15, false},
      {"mixed", mixed, 15, false},
      {"one symbol gets a partner", one, 15, false},
      {"one symbol, the first", first, 15, false},
      {"no symbol", std::vector<std::uint32_t>(30, 0), 15, false},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.freq.size());
    std::vector<std::uint8_t> len(c.freq.size(), 99);
    charts::limited_code_lengths(c.freq.data(), n, c.limit, len.data());
    std::uint64_t kraft = 0;
    std::uint64_t cost = 0;
    int used = 0;
    for (int s = 0; s < n; ++s) {
      const auto us = static_cast<std::size_t>(s);
      ASSERT_LE(len[us], c.limit) << c.what << ": symbol " << s;
      if (c.freq[us] != 0) {
        ASSERT_GT(len[us], 0) << c.what << ": symbol " << s;
      }
      if (len[us] != 0) {
        kraft += std::uint64_t{1} << (15 - len[us]);
        ++used;
      }
      cost += std::uint64_t{c.freq[us]} * len[us];
      for (int t = 0; t < n; ++t) {
        const std::uint32_t other = c.freq[static_cast<std::size_t>(t)];
        if (c.freq[us] > other && other != 0) {
          ASSERT_LE(len[us], len[static_cast<std::size_t>(t)]) << c.what << ": " << s << " against " << t;
        }
      }
    }
    ASSERT_EQ(kraft, std::uint64_t{1} << 15) << c.what << ": not complete";
    ASSERT_GE(used, 2) << c.what;
    const std::uint64_t best = huffman_cost(c.freq);
    if (c.limit_binds) {
      EXPECT_GT(cost, best) << c.what;
    } else if (used > 2 || best != 0) {
      EXPECT_EQ(cost, best) << c.what;
    }
  }
}

}  // namespace
}  // namespace velmira::testing
