// BER primitives (ITU-T X.690) for the trap sender: definite lengths,
// INTEGER contents and OBJECT IDENTIFIER contents. Every writer takes the
// output buffer and its capacity and returns the octet count written, or 0
// when the octets do not fit (no partial write is ever relied on).
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::trap {

// BER tags used by the trap message.
constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagOctetString = 0x04;
constexpr std::uint8_t kTagObjectId = 0x06;
constexpr std::uint8_t kTagSequence = 0x30;
constexpr std::uint8_t kTagTrapPdu = 0xA7;  // SNMPv2-Trap-PDU, context tag 7

// Octets the minimal definite length form of len takes: 1 for the short
// form (len <= 127), else 1 + the count of length octets (81 LL, 82 HH LL...).
std::size_t ber_length_size(std::size_t len);

// Writes the minimal definite length form of len (X.690 8.1.3).
std::size_t write_ber_length(std::size_t len, std::uint8_t* out, std::size_t cap);

// Octets of the length form the trap's three outer headers use: the long
// form with one length octet (81 LL) while len <= 255, else the minimal long
// form (82 HH LL ...). X.690 allows a long form for any length.
std::size_t header_length_size(std::size_t len);
std::size_t write_header_length(std::size_t len, std::uint8_t* out, std::size_t cap);

// Writes the contents octets of an INTEGER: minimal two's complement,
// most significant octet first (X.690 8.3). Always at least one octet.
std::size_t encode_ber_integer(std::int64_t value, std::uint8_t* out, std::size_t cap);

// Encodes an object identifier given as count arcs into its contents
// octets (X.690 8.19): the first two arcs as one subidentifier 40 * first
// + second, each subidentifier in base 128, most significant group first,
// the high bit set on every octet but the last. Needs count >= 2.
std::size_t oid_to_binary(const std::uint32_t* arcs, std::size_t count, std::uint8_t* out,
                          std::size_t cap);

}  // namespace velmira::trap
