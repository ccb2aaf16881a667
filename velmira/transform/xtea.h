// XTEA block cipher (Needham and Wheeler, 1997): 64-bit blocks, 128-bit
// key, 32 cycles (64 Feistel rounds), delta 0x9E3779B9. Pure functions;
// any thread may call them.
#pragma once

#include <cstdint>

namespace velmira::transform {

constexpr int kXteaCycles = 32;
constexpr std::uint32_t kXteaDelta = 0x9E3779B9;

// Enciphers and deciphers one block v[0], v[1] in place with the key words k.
void xtea_encipher(std::uint32_t v[2], const std::uint32_t k[4]);
void xtea_decipher(std::uint32_t v[2], const std::uint32_t k[4]);

}  // namespace velmira::transform
