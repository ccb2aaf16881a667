// Runs and row repeats in deflate's fixed codes (RFC 1950 and 1951).
//
// Greedy: at each position the longer of the run (distance 1) and the
// repeat of the row above (distance stride) is taken when it has at least
// three octets, else the octet goes as a literal. One final block of
// fixed codes; the zlib header says "fastest", the trailer is Adler-32.
#include "velmira/charts/row_deflate.h"

#include <cstring>

#include "velmira/charts/png_deflate.h"

namespace velmira::charts {

namespace {

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;

// Appends codes to out, least significant bit first.
class BitWriter {
 public:
  BitWriter(std::uint8_t* out, std::size_t cap) : p_(out), end_(out + cap) {}
  // value holds n bits (n <= 32), already in the order they go out.
  void put(std::uint32_t value, int n) {
    bits_ |= static_cast<std::uint64_t>(value) << count_;
    count_ += n;
    if (count_ >= 32) {
      if (end_ - p_ >= 4) {
        for (int i = 0; i < 4; ++i) *p_++ = static_cast<std::uint8_t>(bits_ >> (8 * i));
      } else {
        failed_ = true;
      }
      bits_ >>= 32;
      count_ -= 32;
    }
  }
  // Pads to a whole octet and writes what is left; false when out was too
  // small. The end of the written octets goes to *end.
  bool finish(std::uint8_t** end) {
    while (count_ > 0 && !failed_) {
      if (p_ == end_) return false;
      *p_++ = static_cast<std::uint8_t>(bits_);
      bits_ >>= 8;
      count_ = count_ > 8 ? count_ - 8 : 0;
    }
    *end = p_;
    return !failed_;
  }

 private:
  std::uint8_t* p_;
  std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  bool failed_ = false;
};

std::uint32_t reversed(std::uint32_t code, int n) {
  std::uint32_t r = 0;
  for (int i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
  return r;
}

// A fixed code, bits reversed for the writer, with its length; for
// lengths and distances also the extra bits' count and the base value.
struct Code {
  std::uint32_t bits;
  int n;
};

struct Tables {
  Code literal[288];
  // By match length 3..258: the code, then extra bits after it.
  Code length_code[kMaxMatch + 1];
  std::uint32_t length_extra[kMaxMatch + 1];
  int length_extra_n[kMaxMatch + 1];
  Code distance[30];
  int distance_base[30];
  int distance_extra_n[30];

  Tables() {
    for (int s = 0; s < 288; ++s) {
      if (s < 144)
        literal[s] = {reversed(0x30 + s, 8), 8};
      else if (s < 256)
        literal[s] = {reversed(0x190 + s - 144, 9), 9};
      else if (s < 280)
        literal[s] = {reversed(s - 256, 7), 7};
      else
        literal[s] = {reversed(0xC0 + s - 280, 8), 8};
    }
    static constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int c = 0; c < 29; ++c) {
      const int last = c == 28 ? 258 : kLengthBase[c + 1] - 1;
      for (int len = kLengthBase[c]; len <= last && len <= 258; ++len) {
        length_code[len] = literal[257 + c];
        length_extra[len] = static_cast<std::uint32_t>(len - kLengthBase[c]);
        length_extra_n[len] = kLengthExtra[c];
      }
    }
    static constexpr int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                              33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    for (int c = 0; c < 30; ++c) {
      distance[c] = {reversed(static_cast<std::uint32_t>(c), 5), 5};
      distance_base[c] = kDistanceBase[c];
      distance_extra_n[c] = c < 4 ? 0 : c / 2 - 1;
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// Octets from a and b that are equal, up to limit.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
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

}  // namespace

std::size_t repeats_bound(std::size_t n) {
  // Every octet a literal of at most 9 bits, the block's 3 bits and its end
  // code, the zlib header and trailer, and the writer's last word.
  return n + n / 8 + 16;
}

std::size_t deflate_repeats(const std::uint8_t* in, std::size_t n, std::size_t stride, std::uint8_t* out,
                            std::size_t cap) {
  if (cap < 2 + 4) return 0;
  if (stride > kMaxRowRepeat) stride = 0;
  const Tables& t = tables();
  out[0] = 0x78;  // deflate, 32K window
  out[1] = 0x01;  // fastest; header check
  BitWriter w(out + 2, cap - 2 - 4);
  w.put(1 | (1 << 1), 3);  // final block, fixed codes
  // The distance code and extra bits of the repeat, worked out once.
  int up_code = 0;
  if (stride != 0) {
    while (up_code < 29 && t.distance_base[up_code + 1] <= static_cast<int>(stride)) ++up_code;
  }
  const std::uint32_t up_extra =
      static_cast<std::uint32_t>(static_cast<int>(stride) - t.distance_base[up_code]);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t limit = n - i < kMaxMatch ? n - i : kMaxMatch;
    const std::size_t run = i >= 1 ? common_length(in + i, in + i - 1, limit) : 0;
    const std::size_t up =
        stride != 0 && i >= stride && run < limit ? common_length(in + i, in + i - stride, limit) : 0;
    const std::size_t len = up > run ? up : run;
    if (len < kMinMatch) {
      const Code& c = t.literal[in[i]];
      w.put(c.bits, c.n);
      ++i;
      continue;
    }
    const Code& lc = t.length_code[len];
    w.put(lc.bits, lc.n);
    if (t.length_extra_n[len] != 0) w.put(t.length_extra[len], t.length_extra_n[len]);
    if (up > run) {
      w.put(t.distance[up_code].bits, 5);
      if (t.distance_extra_n[up_code] != 0) w.put(up_extra, t.distance_extra_n[up_code]);
    } else {
      w.put(t.distance[0].bits, 5);
    }
    i += len;
  }
  w.put(t.literal[256].bits, t.literal[256].n);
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
