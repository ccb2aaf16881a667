// The quick hash.
#include "velmira/transform/quick_hash.h"

namespace velmira::transform {

namespace {

// Two units as one 24-bit value, the second unit weighted by 256.
std::uint32_t pair(const std::uint16_t* u) {
  return std::uint32_t{u[1]} * 256u + std::uint32_t{u[0]};
}

// The low 8 bits of a unit read as a signed byte, widened with its sign.
std::uint32_t signed_low_byte(std::uint16_t u) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(u & 0xFF)));
}

}  // namespace

std::int32_t quick_hash(const std::uint16_t* units, std::size_t n) {
  if (units == nullptr || n == 0) return 0;
  auto h = static_cast<std::uint32_t>(n);
  const std::uint16_t* u = units;
  for (std::size_t g = n / 4; g > 0; --g, u += 4) {
    h += pair(u);
    h ^= h << 16;
    h ^= pair(u + 2) << 11;
    h += h >> 11;
  }
  switch (n % 4) {
    case 3:
      h += pair(u);
      h ^= h << 16;
      h ^= signed_low_byte(u[2]) << 18;
      h += h >> 11;
      break;
    case 2:
      h += pair(u);
      h ^= h << 11;
      h += h >> 17;
      break;
    case 1:
      h += signed_low_byte(u[0]);
      h ^= h << 10;
      h += h >> 1;
      break;
    default:
      break;
  }
  h ^= h << 3;
  h += h >> 5;
  h ^= h << 2;
  h += h >> 15;
  h ^= h << 10;
  return static_cast<std::int32_t>(h);
}

}  // namespace velmira::transform
