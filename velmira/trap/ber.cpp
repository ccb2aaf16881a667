// BER primitives (ITU-T X.690).
#include "velmira/trap/ber.h"

namespace velmira::trap {

namespace {

// Octets of len written big-endian without leading zero octets.
std::size_t length_octets(std::size_t len) {
  // Starts at 1 so that length 0 still takes an octet; 300 (0x012C) takes two.
  std::size_t n = 1;
  while (n < sizeof len && (len >> (8 * n)) != 0) ++n;
  return n;
}

std::size_t write_long_length(std::size_t len, std::size_t octets, std::uint8_t* out,
                              std::size_t cap) {
  if (cap < octets + 1) return 0;
  // The high bit marks the long form and the low bits hold the octet count: 300 is written as 82
  // 01 2C.
  out[0] = static_cast<std::uint8_t>(0x80 | octets);
  for (std::size_t i = 0; i < octets; ++i)
    out[1 + i] = static_cast<std::uint8_t>(len >> (8 * (octets - 1 - i)));
  return octets + 1;
}

// Writes one subidentifier in base 128.
std::size_t write_subidentifier(std::uint64_t v, std::uint8_t* out, std::size_t cap) {
  // Ten groups of 7 bits cover all 64 bits, and the limit keeps the shift at 63 or less. The value
  // 123456 takes three groups and is written as 87 C4 40.
  std::size_t groups = 1;
  while (groups < 10 && (v >> (7 * groups)) != 0) ++groups;
  if (cap < groups) return 0;
  for (std::size_t i = 0; i < groups; ++i) {
    auto bits = static_cast<std::uint8_t>((v >> (7 * (groups - 1 - i))) & 0x7F);
    out[i] = i + 1 < groups ? static_cast<std::uint8_t>(bits | 0x80) : bits;
  }
  return groups;
}

}  // namespace

std::size_t ber_length_size(std::size_t len) {
  return len <= 127 ? 1 : 1 + length_octets(len);
}

std::size_t write_ber_length(std::size_t len, std::uint8_t* out, std::size_t cap) {
  if (len <= 127) {
    if (cap < 1) return 0;
    out[0] = static_cast<std::uint8_t>(len);
    return 1;
  }
  return write_long_length(len, length_octets(len), out, cap);
}

// Differs from ber_length_size only up to 127: length 5 takes two octets here (81 05) and one
// there.
std::size_t header_length_size(std::size_t len) { return 1 + length_octets(len); }

std::size_t write_header_length(std::size_t len, std::uint8_t* out, std::size_t cap) {
  return write_long_length(len, length_octets(len), out, cap);
}

std::size_t encode_ber_integer(std::int64_t value, std::uint8_t* out, std::size_t cap) {
  // Drop leading octets that only repeat the sign of the next one.
  std::size_t n = 8;
  while (n > 1) {
    auto top = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (n - 1)));
    auto next_high = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (n - 2))) & 0x80;
    // An octet may go only if the next one still shows the same sign: 127 shrinks to 7F, but 128
    // stays 00 80, since 80 alone would read as -128. The loop stops at one octet, so 0 and -1
    // keep theirs.
    if ((top == 0x00 && next_high == 0) || (top == 0xFF && next_high != 0)) {
      --n;
    } else {
      break;
    }
  }
  if (cap < n) return 0;
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (n - 1 - i)));
  return n;
}

std::size_t oid_to_binary(const std::uint32_t* arcs, std::size_t count, std::uint8_t* out,
                          std::size_t cap) {
  if (arcs == nullptr || count < 2) return 0;
  // Computed in 64 bits so that large arcs do not wrap; arcs 1 and 3 give 43, the single octet 2B.
  std::size_t pos = write_subidentifier(std::uint64_t{40} * arcs[0] + arcs[1], out, cap);
  if (pos == 0) return 0;
  for (std::size_t i = 2; i < count; ++i) {
    std::size_t n = write_subidentifier(arcs[i], out + pos, cap - pos);
    // A written subidentifier takes at least one octet, so 0 can only mean that the space ran out.
    // Octets already in out are then left there.
    if (n == 0) return 0;
    pos += n;
  }
  return pos;
}

}  // namespace velmira::trap
