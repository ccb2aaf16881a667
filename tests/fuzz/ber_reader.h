// A small BER reader for the fuzz targets: checks that a message is well
// formed (definite lengths that fit, constructed values that hold exactly
// their parts) without trusting the writer under test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::fuzz {

// Reads one length at p (end bounds it) into *len; the octets taken, 0
// when malformed.
inline std::size_t read_ber_length(const std::uint8_t* p, const std::uint8_t* end, std::size_t* len) {
  if (p >= end) return 0;
  if (p[0] < 0x80) {
    *len = p[0];
    return 1;
  }
  std::size_t octets = p[0] & 0x7F;
  if (octets == 0 || octets > sizeof(std::size_t) || static_cast<std::size_t>(end - p) < 1 + octets)
    return 0;
  std::size_t v = 0;
  for (std::size_t i = 0; i < octets; ++i) v = v << 8 | p[1 + i];
  *len = v;
  return 1 + octets;
}

// True when [p, end) is a sequence of well-formed TLVs; constructed ones
// (tag bit 0x20) are checked inside too, to depth levels.
inline bool ber_well_formed(const std::uint8_t* p, const std::uint8_t* end, int depth = 8) {
  while (p < end) {
    std::uint8_t tag = *p++;
    if ((tag & 0x1F) == 0x1F) return false;  // the trap uses low tag numbers only
    std::size_t len = 0;
    std::size_t n = read_ber_length(p, end, &len);
    if (n == 0) return false;
    p += n;
    if (len > static_cast<std::size_t>(end - p)) return false;
    if ((tag & 0x20) != 0 && (depth == 0 || !ber_well_formed(p, p + len, depth - 1))) return false;
    p += len;
  }
  return true;
}

}  // namespace velmira::fuzz
