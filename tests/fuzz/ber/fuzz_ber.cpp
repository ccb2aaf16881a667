// The BER writers: lengths, INTEGER and OBJECT IDENTIFIER contents, each
// written into an exact-size room the input picks and read back by an
// independent reader.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/fuzz/ber_reader.h"
#include "velmira/trap/ber.h"

using namespace velmira::trap;

namespace {

template <typename T>
T take(const std::uint8_t*& p, std::size_t& left) {
  T v{};
  std::size_t n = left < sizeof v ? left : sizeof v;
  std::memcpy(&v, p, n);
  p += n;
  left -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cap = data[1] % 24;
  const std::uint8_t mode = data[0] % 3;
  const std::uint8_t* p = data + 2;
  std::size_t left = size - 2;
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[cap + 1]);

  if (mode == 0) {
    // Lengths, also the widest ones.
    std::size_t len = take<std::uint64_t>(p, left) >> (take<std::uint8_t>(p, left) % 64);
    std::size_t n = write_ber_length(len, out.get(), cap);
    if (n != 0 && n != ber_length_size(len)) __builtin_trap();
    if (n == 0 && cap >= ber_length_size(len)) __builtin_trap();
    std::size_t back = 0;
    if (n != 0 && (velmira::fuzz::read_ber_length(out.get(), out.get() + n, &back) != n || back != len))
      __builtin_trap();
    std::size_t h = write_header_length(len, out.get(), cap);
    if (h != 0 && (h != header_length_size(len) || out[0] < 0x81)) __builtin_trap();
    if (h != 0 && (velmira::fuzz::read_ber_length(out.get(), out.get() + h, &back) != h || back != len))
      __builtin_trap();
  } else if (mode == 1) {
    std::int64_t value = take<std::int64_t>(p, left);
    value >>= take<std::uint8_t>(p, left) % 64;
    std::size_t n = encode_ber_integer(value, out.get(), cap);
    if (n > cap || (n == 0 && cap >= 8)) __builtin_trap();
    if (n > 0) {
      // Minimal two's complement that reads back to the value.
      if (n > 1 && ((out[0] == 0x00 && (out[1] & 0x80) == 0) || (out[0] == 0xFF && (out[1] & 0x80) != 0)))
        __builtin_trap();
      std::uint64_t back = (out[0] & 0x80) ? ~std::uint64_t{0} : 0;
      for (std::size_t i = 0; i < n; ++i) back = back << 8 | out[i];
      if (static_cast<std::int64_t>(back) != value) __builtin_trap();
    }
  } else {
    std::vector<std::uint32_t> arcs;
    while (left > 0 && arcs.size() < 32) {
      std::uint32_t a = take<std::uint32_t>(p, left);
      arcs.push_back(a >> (a & 31));  // small arcs as well as wide ones
    }
    std::size_t n = oid_to_binary(arcs.data(), arcs.size(), out.get(), cap);
    if (n > cap) __builtin_trap();
    if (n > 0) {
      // Read the subidentifiers back: 40 * first + second, then each arc.
      std::vector<std::uint64_t> subs;
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (v == 0 && out[i] == 0x80) __builtin_trap();  // a leading zero group
        v = v << 7 | (out[i] & 0x7F);
        if ((out[i] & 0x80) == 0) {
          subs.push_back(v);
          v = 0;
        }
      }
      if ((out[n - 1] & 0x80) != 0 || subs.size() != arcs.size() - 1) __builtin_trap();
      if (subs[0] != std::uint64_t{40} * arcs[0] + arcs[1]) __builtin_trap();
      for (std::size_t i = 1; i < subs.size(); ++i) {
        if (subs[i] != arcs[i + 1]) __builtin_trap();
      }
    }
  }
  return 0;
}
