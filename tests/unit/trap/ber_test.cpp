/*
 * Checks the pieces that BER messages are put together from: object identifiers, lengths and
 * integers. Each writer fills a caller's buffer of given size and returns the number of bytes
 * used, and the tests compare exactly that many. For identifiers and lengths, 0 means that nothing
 * usable was written. The size functions must agree with the writers, so that lengths can be
 * worked out ahead of the contents.
 */
#include "velmira/trap/ber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velmira::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode_oid(std::initializer_list<std::uint32_t> arcs) {
  std::vector<std::uint32_t> a(arcs);
  std::uint8_t out[64];
  std::size_t n = trap::oid_to_binary(a.data(), a.size(), out, sizeof out);
  return Bytes(out, out + n);
}

// The first two arcs share one number, 40 * first + second: 1.3 is 43 = 0x2B, and 2.999 is 1079 =
// 8 * 128 + 55, written 88 37.
TEST(OidToBinary, ArcsAreWrittenInBase128MostSignificantFirst) {
  // 123456 = 7 * 16384 + 68 * 128 + 64, so its groups are 07 44 40; all but the last get the top
  // bit: 87 C4 40.
  EXPECT_EQ(encode_oid({1, 3, 6, 1, 4, 1, 123456}),
            (Bytes{0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0xC4, 0x40}));
  EXPECT_EQ(encode_oid({1, 3, 127, 128, 16383, 16384}),
            (Bytes{0x2B, 0x7F, 0x81, 0x00, 0xFF, 0x7F, 0x81, 0x80, 0x00}));
  EXPECT_EQ(encode_oid({1, 3, 0xFFFFFFFFu}), (Bytes{0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}));
  // X.690 8.19.5: the combined first subidentifier may itself need base 128.
  EXPECT_EQ(encode_oid({2, 999, 3}), (Bytes{0x88, 0x37, 0x03}));
}

TEST(OidToBinary, RefusesWhatDoesNotFitOrIsNoOid) {
  const std::uint32_t arcs[] = {1, 3, 6, 1, 4, 1, 123456};
  std::uint8_t out[8];
  EXPECT_EQ(trap::oid_to_binary(arcs, 7, out, 8), 8u);
  EXPECT_EQ(trap::oid_to_binary(arcs, 7, out, 7), 0u);  // the last arc would be cut
  // One arc alone cannot form the combined first number.
  EXPECT_EQ(trap::oid_to_binary(arcs, 1, out, 8), 0u);
}

TEST(BerLength, ShortFormUpTo127ThenMinimalLongForm) {
  struct Case {
    std::size_t len;
    // The two forms differ below 128, where header keeps a leading 0x81: 5 is 05 in one and 81 05
    // in the other.
    Bytes definite;
    Bytes header;
  };
  const Case cases[] = {
      {5, {0x05}, {0x81, 0x05}},
      {127, {0x7F}, {0x81, 0x7F}},
      {128, {0x81, 0x80}, {0x81, 0x80}},
      {255, {0x81, 0xFF}, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}, {0x82, 0x01, 0x00}},
      {70000, {0x83, 0x01, 0x11, 0x70}, {0x83, 0x01, 0x11, 0x70}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[8];
    std::size_t n = trap::write_ber_length(c.len, out, sizeof out);
    EXPECT_EQ(Bytes(out, out + n), c.definite) << "length " << c.len;
    EXPECT_EQ(trap::ber_length_size(c.len), c.definite.size()) << "length " << c.len;
    n = trap::write_header_length(c.len, out, sizeof out);
    EXPECT_EQ(Bytes(out, out + n), c.header) << "header length " << c.len;
    EXPECT_EQ(trap::header_length_size(c.len), c.header.size()) << "header length " << c.len;
  }
  std::uint8_t one[1];
  // 128 needs two octets, so a one-byte buffer is refused.
  EXPECT_EQ(trap::write_ber_length(128, one, 1), 0u);
}

TEST(BerInteger, MinimalTwosComplement) {
  struct Case {
    std::int64_t value;
    Bytes octets;
  };
  // The top bit of the first octet is the sign. 128 therefore needs a leading 00, and -129 needs
  // FF before 7F, which alone would read as 127.
  const Case cases[] = {
      {0, {0x00}},          {1, {0x01}},          {127, {0x7F}},        {128, {0x00, 0x80}},
      {256, {0x01, 0x00}},  {1292, {0x05, 0x0C}}, {-1, {0xFF}},         {-128, {0x80}},
      {-129, {0xFF, 0x7F}}, {INT64_MIN, {0x80, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[8];
    std::size_t n = trap::encode_ber_integer(c.value, out, sizeof out);
    EXPECT_EQ(Bytes(out, out + n), c.octets) << "value " << c.value;
  }
}

}  // namespace
}  // namespace velmira::testing
