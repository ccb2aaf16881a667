// Runs, row repeats and short hash matches in deflate's Huffman codes
// (RFC 1950 and 1951).
//
// Greedy: at each position the longer of the run (distance 1) and the
// repeat of the row above (distance stride) is taken; where that is short,
// the last position seen with the same four octets is tried too. A match
// needs three octets (four from the hash: three octets far back cost more
// than their literals), else the octet goes as a literal. The parse fills a
// list of symbols and their counts; each full list becomes one block, in
// dynamic codes built from the counts or in the fixed codes, whichever is
// smaller. The zlib header says "fastest", the trailer is Adler-32.
#include "velmira/charts/row_deflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "velmira/charts/png_deflate.h"

namespace velmira::charts {

namespace {

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;
// A run or repeat shorter than this is worth a look in the hash.
constexpr std::size_t kProbeBelow = 8;
constexpr int kHashBits = 12;
// Symbols of one block. Charts of 800x300 parse into about 20,000, so
// they make one block; the list costs 128 KB a thread.
constexpr std::size_t kBlockSymbols = 1 << 15;

constexpr int kLitLenCodes = 286;
constexpr int kDistanceCodes = 30;
constexpr int kCodeLengthCodes = 19;
constexpr int kMaxBits = 15;
constexpr int kMaxCodeLengthBits = 7;
constexpr int kEndOfBlock = 256;

// A symbol of the list: bits 0-8 the literal/length symbol's index (an
// octet, or 256 + length - 3), for a match bits 9-13 the distance code and
// bits 14-26 its extra bits.
using Symbol = std::uint32_t;
constexpr Symbol kMatchFlag = 256;

// Appends codes to out, least significant bit first. Where eight octets
// are free each code goes with one store and no branch on its length.
class BitWriter {
 public:
  BitWriter(std::uint8_t* out, std::size_t cap) : p_(out), end_(out + cap) {}
  // value holds n bits (n <= 48), already in the order they go out.
  void put(std::uint64_t value, int n) {
    bits_ |= value << count_;
    count_ += n;
    if (end_ - p_ >= 8) {
      std::uint64_t le = bits_;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      le = __builtin_bswap64(le);
#endif
      std::memcpy(p_, &le, 8);
      const int whole = count_ >> 3;
      p_ += whole;
      bits_ >>= 8 * whole;
      count_ &= 7;
      return;
    }
    for (; count_ >= 8; count_ -= 8) {
      if (p_ == end_) {
        failed_ = true;
        bits_ = 0;
        count_ = 0;
        return;
      }
      *p_++ = static_cast<std::uint8_t>(bits_);
      bits_ >>= 8;
    }
  }
  // Pads to a whole octet and writes it; false when out was too small.
  // The end of the written octets goes to *end.
  bool finish(std::uint8_t** end) {
    if (count_ > 0 && !failed_) {
      if (p_ == end_) return false;
      *p_++ = static_cast<std::uint8_t>(bits_);
    }
    *end = p_;
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  std::uint8_t* p_;
  std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  int count_ = 0;  // below 8 between calls
  bool failed_ = false;
};

std::uint32_t reversed(std::uint32_t code, int n) {
  std::uint32_t r = 0;
  for (int i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
  return r;
}

// A code, bits reversed for the writer, with its length; extra bits that
// follow it may be part of bits too.
struct Code {
  std::uint32_t bits;
  int n;
};

// The length codes' layout, and the fixed codes.
struct Tables {
  // By match length 3..258: the length symbol's offset from 257, the extra
  // bits' count and value.
  std::uint8_t length_symbol[kMaxMatch + 1];
  std::uint8_t length_extra_n[kMaxMatch + 1];
  std::uint16_t length_extra[kMaxMatch + 1];
  std::uint8_t fixed_literal_n[288];
  Code fixed_literal[288];
  Code fixed_distance[kDistanceCodes];

  Tables() {
    static constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int c = 0; c < 29; ++c) {
      const int last = c == 28 ? 258 : kLengthBase[c + 1] - 1;
      for (int len = kLengthBase[c]; len <= last && len <= 258; ++len) {
        length_symbol[len] = static_cast<std::uint8_t>(c);
        length_extra_n[len] = static_cast<std::uint8_t>(kLengthExtra[c]);
        length_extra[len] = static_cast<std::uint16_t>(len - kLengthBase[c]);
      }
    }
    for (int s = 0; s < 288; ++s) {
      if (s < 144)
        fixed_literal[s] = {reversed(0x30 + s, 8), 8};
      else if (s < 256)
        fixed_literal[s] = {reversed(0x190 + s - 144, 9), 9};
      else if (s < 280)
        fixed_literal[s] = {reversed(s - 256, 7), 7};
      else
        fixed_literal[s] = {reversed(0xC0 + s - 280, 8), 8};
      fixed_literal_n[s] = static_cast<std::uint8_t>(fixed_literal[s].n);
    }
    for (int c = 0; c < kDistanceCodes; ++c)
      fixed_distance[c] = {reversed(static_cast<std::uint32_t>(c), 5), 5};
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// Distance code of d (1..32768) and its extra bits' count.
int distance_code(std::uint32_t d) {
  if (d <= 4) return static_cast<int>(d) - 1;
  const std::uint32_t v = d - 1;
  const int top = 31 - __builtin_clz(v);
  return 2 * top + static_cast<int>((v >> (top - 1)) & 1u);
}

int distance_extra_n(int code) { return code < 4 ? 0 : code / 2 - 1; }

// Octets from a and b that are equal, up to limit.
[[gnu::always_inline]] inline std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b,
                                                        std::size_t limit) {
  std::size_t n = 0;
  // Sixteen octets a step: repeats of the row above run long.
  while (n + 16 <= limit) {
    std::uint64_t x[2], y[2];
    std::memcpy(x, a + n, 16);
    std::memcpy(y, b + n, 16);
    const std::uint64_t d0 = x[0] ^ y[0];
    const std::uint64_t d1 = x[1] ^ y[1];
    if ((d0 | d1) != 0) {
      return n + static_cast<std::size_t>(d0 != 0 ? __builtin_ctzll(d0) / 8 : 8 + __builtin_ctzll(d1) / 8);
    }
    n += 16;
  }
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The symbols of one block and their counts.
struct Block {
  explicit Block(Symbol* list) : symbols(list) { lit_freq[kEndOfBlock] = 1; }
  Symbol* symbols;
  std::size_t count = 0;
  std::uint32_t lit_freq[kLitLenCodes] = {};
  std::uint32_t distance_freq[kDistanceCodes] = {};
  std::uint64_t extra_bits = 0;  // of lengths and distances
};

// The parse's position and the hash of four octets to the last position
// probed with them, kept from block to block.
struct Parser {
  const std::uint8_t* in;
  std::size_t n;
  std::size_t stride;
  std::size_t i = 0;
  std::uint32_t head[1u << kHashBits] = {};

  // Fills the block until its list is full or the input ends.
  void parse(Block& b) {
    const Tables& t = tables();
    while (i < n && b.count < kBlockSymbols) {
      const std::size_t limit = n - i < kMaxMatch ? n - i : kMaxMatch;
      std::size_t len = i >= 1 ? common_length(in + i, in + i - 1, limit) : 0;
      std::size_t dist = 1;
      if (stride != 0 && i >= stride && len < limit) {
        const std::size_t up = common_length(in + i, in + i - stride, limit);
        if (up > len) {
          len = up;
          dist = stride;
        }
      }
      if (len < kProbeBelow && limit >= 4) {
        std::uint32_t v;
        std::memcpy(&v, in + i, 4);
        std::uint32_t& slot = head[(v * 0x9E3779B1u) >> (32 - kHashBits)];
        // Positions beyond 4 GB wrap; the octets are compared, so a wrapped
        // one is at worst no match.
        const std::size_t d = static_cast<std::uint32_t>(i) - slot;
        slot = static_cast<std::uint32_t>(i);
        if (d - 1 < kWindow) {
          std::uint32_t u;
          std::memcpy(&u, in + i - d, 4);
          if (u == v) {
            const std::size_t found = 4 + common_length(in + i + 4, in + i - d + 4, limit - 4);
            if (found > len) {
              len = found;
              dist = d;
            }
          }
        }
      }
      if (len < kMinMatch) {
        b.symbols[b.count++] = in[i];
        ++b.lit_freq[in[i]];
        ++i;
        continue;
      }
      const auto d = static_cast<std::uint32_t>(dist);
      const int dc = distance_code(d);
      const int extra_n = distance_extra_n(dc);
      b.symbols[b.count++] = ((d - 1) & ((1u << extra_n) - 1)) << 14 | static_cast<Symbol>(dc) << 9 |
                             kMatchFlag | static_cast<Symbol>(len - kMinMatch);
      ++b.lit_freq[257 + t.length_symbol[len]];
      ++b.distance_freq[dc];
      b.extra_bits += t.length_extra_n[len] + extra_n;
      i += len;
    }
  }
};

// Canonical codes of the lengths len[0..n), bits reversed for the writer.
void canonical_codes(const std::uint8_t* len, int n, Code* codes) {
  int count[kMaxBits + 1] = {};
  for (int s = 0; s < n; ++s) ++count[len[s]];
  count[0] = 0;
  std::uint32_t next[kMaxBits + 1] = {};
  std::uint32_t code = 0;
  for (int b = 1; b <= kMaxBits; ++b) {
    code = (code + static_cast<std::uint32_t>(count[b - 1])) << 1;
    next[b] = code;
  }
  for (int s = 0; s < n; ++s) codes[s] = {len[s] != 0 ? reversed(next[len[s]]++, len[s]) : 0u, len[s]};
}

// The dynamic codes of a block and its header: the code lengths of both
// codes in one sequence, with runs as 16 (repeat the last length 3-6
// times), 17 (3-10 zeros) and 18 (11-138 zeros).
struct DynamicCodes {
  std::uint8_t lit_lengths[kLitLenCodes];
  std::uint8_t dist_lengths[kDistanceCodes];
  int hlit = 0, hdist = 0, hclen = 0;
  std::uint8_t run_symbol[kLitLenCodes + kDistanceCodes];
  std::uint8_t run_extra[kLitLenCodes + kDistanceCodes];
  int runs = 0;
  std::uint8_t cl_lengths[kCodeLengthCodes];
  std::uint64_t bits = 0;  // of the header and the symbols, extra bits too

  static constexpr std::uint8_t kOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

  void add_run(int symbol, int extra) {
    run_symbol[runs] = static_cast<std::uint8_t>(symbol);
    run_extra[runs] = static_cast<std::uint8_t>(extra);
    ++runs;
  }

  explicit DynamicCodes(const Block& b) {
    limited_code_lengths(b.lit_freq, kLitLenCodes, kMaxBits, lit_lengths);
    limited_code_lengths(b.distance_freq, kDistanceCodes, kMaxBits, dist_lengths);
    hlit = kLitLenCodes;
    while (hlit > 257 && lit_lengths[hlit - 1] == 0) --hlit;
    hdist = kDistanceCodes;
    while (hdist > 1 && dist_lengths[hdist - 1] == 0) --hdist;
    std::uint8_t seq[kLitLenCodes + kDistanceCodes];
    std::memcpy(seq, lit_lengths, static_cast<std::size_t>(hlit));
    std::memcpy(seq + hlit, dist_lengths, static_cast<std::size_t>(hdist));

    const int total = hlit + hdist;
    for (int k = 0; k < total;) {
      const std::uint8_t v = seq[k];
      int r = 1;
      while (k + r < total && seq[k + r] == v) ++r;
      k += r;
      if (v == 0) {
        while (r >= 11) {
          const int take = r < 138 ? r : 138;
          add_run(18, take - 11);
          r -= take;
        }
        if (r >= 3) {
          add_run(17, r - 3);
          r = 0;
        }
      } else {
        add_run(v, 0);
        --r;
        while (r >= 3) {
          const int take = r < 6 ? r : 6;
          add_run(16, take - 3);
          r -= take;
        }
      }
      for (; r > 0; --r) add_run(v, 0);
    }
    std::uint32_t cl_freq[kCodeLengthCodes] = {};
    for (int k = 0; k < runs; ++k) ++cl_freq[run_symbol[k]];
    limited_code_lengths(cl_freq, kCodeLengthCodes, kMaxCodeLengthBits, cl_lengths);
    hclen = kCodeLengthCodes;
    while (hclen > 4 && cl_lengths[kOrder[hclen - 1]] == 0) --hclen;

    bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(hclen) + b.extra_bits;
    bits += 2 * cl_freq[16] + 3 * cl_freq[17] + 7 * cl_freq[18];
    for (int s = 0; s < kCodeLengthCodes; ++s) bits += static_cast<std::uint64_t>(cl_freq[s]) * cl_lengths[s];
    for (int s = 0; s < kLitLenCodes; ++s) bits += static_cast<std::uint64_t>(b.lit_freq[s]) * lit_lengths[s];
    for (int c = 0; c < kDistanceCodes; ++c) {
      bits += static_cast<std::uint64_t>(b.distance_freq[c]) * dist_lengths[c];
    }
  }

  void write_header(BitWriter& w, bool last) const {
    w.put((last ? 1u : 0u) | 2u << 1, 3);
    w.put(static_cast<std::uint32_t>(hlit - 257), 5);
    w.put(static_cast<std::uint32_t>(hdist - 1), 5);
    w.put(static_cast<std::uint32_t>(hclen - 4), 4);
    for (int k = 0; k < hclen; ++k) w.put(cl_lengths[kOrder[k]], 3);
    Code cl[kCodeLengthCodes];
    canonical_codes(cl_lengths, kCodeLengthCodes, cl);
    static constexpr int kRunExtraN[3] = {2, 3, 7};
    for (int k = 0; k < runs; ++k) {
      const int s = run_symbol[k];
      if (s < 16) {
        w.put(cl[s].bits, cl[s].n);
      } else {
        w.put(cl[s].bits | static_cast<std::uint32_t>(run_extra[k]) << cl[s].n, cl[s].n + kRunExtraN[s - 16]);
      }
    }
  }
};

std::uint64_t fixed_bits(const Block& b) {
  const Tables& t = tables();
  std::uint64_t bits = 3 + b.extra_bits;
  for (int s = 0; s < kLitLenCodes; ++s)
    bits += static_cast<std::uint64_t>(b.lit_freq[s]) * t.fixed_literal_n[s];
  for (int c = 0; c < kDistanceCodes; ++c) bits += 5 * static_cast<std::uint64_t>(b.distance_freq[c]);
  return bits;
}

// Writes the block's symbols and its end in the codes lit and dist.
void write_symbols(BitWriter& w, const Block& b, const Code* lit, const Code* dist) {
  const Tables& t = tables();
  // By a symbol's bits 0-8: a literal's code, or a length's code and extra
  // bits; by its bits 9-13, a distance's code with room for its extra bits.
  Code first[2 * 256];
  std::copy_n(lit, 256, first);
  for (std::size_t len = kMinMatch; len <= kMaxMatch; ++len) {
    const Code& c = lit[257 + t.length_symbol[len]];
    first[256 + len - kMinMatch] = {c.bits | static_cast<std::uint32_t>(t.length_extra[len]) << c.n,
                                    c.n + t.length_extra_n[len]};
  }
  struct DistanceCode {
    std::uint32_t bits;
    int code_n;
    int n;  // with the extra bits
  } second[kDistanceCodes];
  for (int c = 0; c < kDistanceCodes; ++c)
    second[c] = {dist[c].bits, dist[c].n, dist[c].n + distance_extra_n(c)};
  for (std::size_t k = 0; k < b.count; ++k) {
    const Symbol s = b.symbols[k];
    const Code& f = first[s & 0x1FF];
    const DistanceCode& d = second[s >> 9 & 0x1F];
    // A literal has no distance: all ones for a match, else zeros.
    const std::uint32_t match = 0u - (s >> 8 & 1u);
    const std::uint64_t dbits = (d.bits | (s >> 14) << d.code_n) & match;
    w.put(f.bits | dbits << f.n, f.n + (d.n & static_cast<int>(match)));
  }
  w.put(lit[kEndOfBlock].bits, lit[kEndOfBlock].n);
}

void write_block(BitWriter& w, const Block& b, bool last) {
  const Tables& t = tables();
  const DynamicCodes dynamic(b);
  if (dynamic.bits >= fixed_bits(b)) {
    w.put((last ? 1u : 0u) | 1u << 1, 3);
    write_symbols(w, b, t.fixed_literal, t.fixed_distance);
    return;
  }
  dynamic.write_header(w, last);
  Code lit[kLitLenCodes];
  Code dist[kDistanceCodes];
  canonical_codes(dynamic.lit_lengths, kLitLenCodes, lit);
  canonical_codes(dynamic.dist_lengths, kDistanceCodes, dist);
  write_symbols(w, b, lit, dist);
}

// The thread's symbol list, made on first use; null when that fails.
Symbol* symbol_list() {
  thread_local std::unique_ptr<Symbol[]> list(new (std::nothrow) Symbol[kBlockSymbols]);
  return list.get();
}

}  // namespace

void limited_code_lengths(const std::uint32_t* freq, int n, int limit, std::uint8_t* lengths) {
  std::fill(lengths, lengths + n, std::uint8_t{0});
  // Count above, symbol below: sorting orders by count, ties by symbol.
  std::uint64_t keys[kMaxCodeSymbols];
  int m = 0;
  for (int s = 0; s < n; ++s) {
    if (freq[s] != 0) keys[m++] = static_cast<std::uint64_t>(freq[s]) << 16 | static_cast<std::uint64_t>(s);
  }
  if (m < 2) {
    const int one = m == 1 ? static_cast<int>(keys[0] & 0xFFFF) : 0;
    lengths[one] = 1;
    lengths[one == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(keys, keys + m);
  // Huffman's merges with two queues, both in ascending weight: the leaves
  // as sorted, the merged nodes in the order they are made.
  std::uint64_t weight[2 * kMaxCodeSymbols];
  int parent[2 * kMaxCodeSymbols];
  for (int k = 0; k < m; ++k) weight[k] = keys[k] >> 16;
  int leaf = 0;
  int node = m;
  for (int k = m; k < 2 * m - 1; ++k) {
    int pick[2];
    for (int& p : pick) p = leaf < m && (node >= k || weight[leaf] <= weight[node]) ? leaf++ : node++;
    weight[k] = weight[pick[0]] + weight[pick[1]];
    parent[pick[0]] = parent[pick[1]] = k;
  }
  // A node's parent comes after it, so depths go from the root down.
  int depth[2 * kMaxCodeSymbols];
  depth[2 * m - 2] = 0;
  for (int k = 2 * m - 3; k >= 0; --k) depth[k] = depth[parent[k]] + 1;
  int count[kMaxBits + 1] = {};
  for (int k = 0; k < m; ++k) ++count[std::min(depth[k], limit)];
  // Codes cut to limit leave the Kraft sum above one, by `excess` units of
  // 2^-limit, fewer than the codes cut. Each step makes a leaf above limit
  // the parent of itself and one leaf at limit, which takes one unit off.
  std::int64_t excess = -(std::int64_t{1} << limit);
  for (int l = 1; l <= limit; ++l) excess += static_cast<std::int64_t>(count[l]) << (limit - l);
  for (; excess > 0; --excess) {
    int l = limit - 1;
    while (count[l] == 0) --l;
    --count[l];
    count[l + 1] += 2;
    --count[limit];
  }
  // The longest codes go to the rarest symbols.
  int k = 0;
  for (int l = limit; l >= 1; --l) {
    for (int c = 0; c < count[l]; ++c) lengths[keys[k++] & 0xFFFF] = static_cast<std::uint8_t>(l);
  }
}

std::size_t repeats_bound(std::size_t n) {
  // Every octet a literal of at most 9 bits (a match costs less an octet),
  // each block's 3 bits and its end code, the zlib header and trailer, and
  // the writer's last word.
  return n + n / 8 + 2 * (n / kBlockSymbols) + 16;
}

std::size_t deflate_repeats(const std::uint8_t* in, std::size_t n, std::size_t stride, std::uint8_t* out,
                            std::size_t cap) {
  if (cap < 2 + 4) return 0;
  if (stride > kMaxRowRepeat) stride = 0;
  Symbol* list = symbol_list();
  if (list == nullptr) return 0;
  out[0] = 0x78;  // deflate, 32K window
  out[1] = 0x01;  // fastest; header check
  BitWriter w(out + 2, cap - 2 - 4);
  Parser parser;
  parser.in = in;
  parser.n = n;
  parser.stride = stride;
  bool last = false;
  while (!last) {
    Block b(list);
    parser.parse(b);
    last = parser.i >= n;
    write_block(w, b, last);
  }
  std::uint8_t* end = nullptr;
  if (!w.finish(&end)) return 0;
  const std::uint32_t adler = png_adler32(in, n);
  end[0] = static_cast<std::uint8_t>(adler >> 24);
  end[1] = static_cast<std::uint8_t>(adler >> 16);
  end[2] = static_cast<std::uint8_t>(adler >> 8);
  end[3] = static_cast<std::uint8_t>(adler);
  return static_cast<std::size_t>(end + 4 - out);
}

}  // namespace velmira::charts
