// The runs-and-repeats compressor against zlib's inflate: every stream
// must inflate to its input and stay within the bound, and an output one
// octet too small must be refused.
//
// Input: two bytes of row length (stride, big-endian, 0 for runs only;
// lengths beyond deflate's window included), then the rows' octets. Each
// octet of the rows is kept as is or, for bit 7 of its byte, replaced by
// the octet one row above, so that inputs reach long repeats.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmira/charts/row_deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t stride = static_cast<std::size_t>(data[0]) << 8 | data[1];
  std::vector<std::uint8_t> in(data + 2, data + size);
  for (std::size_t i = 0; i < in.size(); ++i) {
    if ((in[i] & 0x80) != 0 && stride != 0 && i >= stride) in[i] = in[i - stride];
  }
  std::vector<std::uint8_t> z(velmira::charts::repeats_bound(in.size()));
  const std::size_t n = velmira::charts::deflate_repeats(in.data(), in.size(), stride, z.data(), z.size());
  if (n == 0 || n > z.size()) __builtin_trap();
  std::vector<std::uint8_t> out(in.size() + 1);
  uLongf got = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &got, z.data(), static_cast<uLong>(n)) != Z_OK) __builtin_trap();
  if (got != in.size() || !std::equal(in.begin(), in.end(), out.begin())) __builtin_trap();
  if (velmira::charts::deflate_repeats(in.data(), in.size(), stride, z.data(), n - 1) != 0) __builtin_trap();
  return 0;
}
