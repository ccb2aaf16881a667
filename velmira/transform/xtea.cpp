// XTEA block cipher.
#include "velmira/transform/xtea.h"

namespace velmira::transform {

// Changes each 32-bit half by a mix of the other half, the key and a running sum, so that
// deciphering can recompute the same mix and subtract it.
void xtea_encipher(std::uint32_t v[2], const std::uint32_t k[4]) {
  std::uint32_t v0 = v[0], v1 = v[1], sum = 0;
  for (int i = 0; i < kXteaCycles; ++i) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
    sum += kXteaDelta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
  }
  v[0] = v0;
  v[1] = v1;
}

void xtea_decipher(std::uint32_t v[2], const std::uint32_t k[4]) {
  // The sum after 32 cycles: delta * 32 modulo 2^32 = 0xC6EF3720.
  std::uint32_t v0 = v[0], v1 = v[1], sum = kXteaDelta * kXteaCycles;
  for (int i = 0; i < kXteaCycles; ++i) {
    // Undoes a cycle backwards: v1 with the sum as it stood after the increment, then the sum,
    // then v0.
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
    sum -= kXteaDelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
  }
  v[0] = v0;
  v[1] = v1;
}

}  // namespace velmira::transform
