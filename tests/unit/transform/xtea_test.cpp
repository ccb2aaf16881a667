#include "velmira/transform/xtea.h"

#include <gtest/gtest.h>

namespace velmira::testing {
namespace {

// Published XTEA vectors, given as big-endian 32-bit words (the usual way
// they are printed): the first four from Simon Shepherd's TEA/XTEA page as
// used by the Bouncy Castle XTEA test, the last from the LibTomCrypt XTEA
// self-test (key 00 01 .. 0F, plain text "ABCDEFGH").
struct Vector {
  std::uint32_t key[4];
  std::uint32_t plain[2];
  std::uint32_t cipher[2];
};

constexpr Vector kVectors[] = {
    {{0, 0, 0, 0}, {0x00000000, 0x00000000}, {0xdee9d4d8, 0xf7131ed9}},
    {{0, 0, 0, 0}, {0x01020304, 0x05060708}, {0x065c1b89, 0x75c6a816}},
    {{0x01234567, 0x12345678, 0x23456789, 0x3456789A}, {0, 0}, {0x1ff9a026, 0x1ac64264}},
    {{0x01234567, 0x12345678, 0x23456789, 0x3456789A},
     {0x01020304, 0x05060708},
     {0x8c67155b, 0x2ef91ead}},
    {{0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f},
     {0x41424344, 0x45464748},
     {0x497df3d0, 0x72612cb5}},
};

TEST(Xtea, PublishedVectorsEncipherAndDecipher) {
  for (std::size_t i = 0; i < std::size(kVectors); ++i) {
    const Vector& t = kVectors[i];
    std::uint32_t v[2] = {t.plain[0], t.plain[1]};
    transform::xtea_encipher(v, t.key);
    EXPECT_EQ(v[0], t.cipher[0]) << "vector " << i;
    EXPECT_EQ(v[1], t.cipher[1]) << "vector " << i;
    transform::xtea_decipher(v, t.key);
    EXPECT_EQ(v[0], t.plain[0]) << "vector " << i;
    EXPECT_EQ(v[1], t.plain[1]) << "vector " << i;
  }
}

TEST(Xtea, DecipherStartsFromTheSumAfter32Cycles) {
  EXPECT_EQ(transform::kXteaDelta * static_cast<std::uint32_t>(transform::kXteaCycles), 0xC6EF3720u);
}

}  // namespace
}  // namespace velmira::testing
