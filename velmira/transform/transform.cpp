// The reversible string transform.
#include "velmira/transform/transform.h"

#include <cstdint>

#include "velmira/transform/xtea.h"
#include "velmira/common/console_messages.h"

namespace velmira::transform {

namespace {

// Turns text into printable cipher characters and back. transform picks the direction from the
// mode; encrypt_text pads, enciphers and spreads each block over 16 characters, and decrypt_text
// checks the characters, reverses those steps and cuts the padding. Both load the key in the same
// way and handle each block on its own, carrying nothing from one to the next.
constexpr std::size_t kBlock = 8;
constexpr std::size_t kBlockChars = 2 * kBlock;
constexpr char kNibbleBase = 'b';

void load_key(std::string_view key, std::uint32_t k[4]) {
  unsigned char bytes[16] = {};
  for (std::size_t i = 0; i < key.size() && i < sizeof bytes; ++i)
    bytes[i] = static_cast<unsigned char>(key[i]);
  for (int w = 0; w < 4; ++w) {
    // The first byte is the lowest: bytes 01 02 03 04 give 0x04030201. store_block relies on the
    // same order.
    k[w] = std::uint32_t{bytes[4 * w]} | std::uint32_t{bytes[4 * w + 1]} << 8 |
           std::uint32_t{bytes[4 * w + 2]} << 16 | std::uint32_t{bytes[4 * w + 3]} << 24;
  }
}

void load_block(const unsigned char* b, std::uint32_t v[2]) {
  for (int w = 0; w < 2; ++w) {
    v[w] = std::uint32_t{b[4 * w]} | std::uint32_t{b[4 * w + 1]} << 8 |
           std::uint32_t{b[4 * w + 2]} << 16 | std::uint32_t{b[4 * w + 3]} << 24;
  }
}

void store_block(const std::uint32_t v[2], unsigned char* b) {
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < 4; ++i) b[4 * w + i] = static_cast<unsigned char>(v[w] >> (8 * i));
  }
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string encrypt_text(std::string_view plain, std::string_view key) {
  std::uint32_t k[4];
  load_key(key, k);
  // Rounds up: 8 bytes make one block, 9 make two (32 characters), and an empty text makes none.
  std::size_t blocks = (plain.size() + kBlock - 1) / kBlock;
  std::string out(blocks * kBlockChars, kNibbleBase);
  for (std::size_t b = 0; b < blocks; ++b) {
    unsigned char bytes[kBlock] = {};
    for (std::size_t i = 0; i < kBlock && b * kBlock + i < plain.size(); ++i)
      bytes[i] = static_cast<unsigned char>(plain[b * kBlock + i]);
    std::uint32_t v[2];
    load_block(bytes, v);
    xtea_encipher(v, k);
    store_block(v, bytes);
    char* chars = &out[b * kBlockChars];
    for (std::size_t i = 0; i < kBlock; ++i) {
      // The high halves fill the first eight characters and the low halves the last eight: byte
      // 0x4A in position 0 gives 'f' at 0 and 'l' at 8.
      chars[i] = static_cast<char>(kNibbleBase + (bytes[i] >> 4));
      chars[kBlock + i] = static_cast<char>(kNibbleBase + (bytes[i] & 0x0F));
    }
  }
  return out;
}

TransformResult decrypt_text(std::string_view cipher, std::string_view key) {
  TransformResult r;
  if (cipher.size() % kBlockChars != 0) return r;
  // Checked before any decoding, so each character minus 'b' lies in 0..15 and the two halves
  // combine without overlapping.
  for (char c : cipher) {
    if (c < kNibbleBase || c > kNibbleBase + 15) return r;
  }
  std::uint32_t k[4];
  load_key(key, k);
  std::string plain(cipher.size() / 2, '\0');
  for (std::size_t g = 0; g < cipher.size() / kBlockChars; ++g) {
    const char* chars = cipher.data() + g * kBlockChars;
    unsigned char bytes[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) {
      bytes[i] = static_cast<unsigned char>((chars[i] - kNibbleBase) << 4 |
                                            (chars[kBlock + i] - kNibbleBase));
    }
    std::uint32_t v[2];
    load_block(bytes, v);
    xtea_decipher(v, k);
    store_block(v, reinterpret_cast<unsigned char*>(&plain[g * kBlock]));
  }
  // Modified UTF-8 writes U+0000 as C0 80, so in Java text a zero byte can only be padding. A text
  // that filled its last block has none and keeps its full length.
  std::size_t end = plain.find('\0');
  if (end != std::string::npos) plain.resize(end);
  // Runs after the cut, so the padding is not judged as text.
  if (!is_modified_utf8(plain)) return r;
  r.unchanged = false;
  r.text = std::move(plain);
  return r;
}

TransformResult transform(std::string_view input, std::string_view key, std::string_view mode) {
  // Tested before the mode, so an empty key prints no usage line even when the mode is unknown.
  if (key.empty()) return {};
  if (!starts_with(mode, "enc") && !starts_with(mode, "dec")) {
    cons_msg("Usage transform input key [enc|dec]\n");
    return {};
  }
  // Only the exact word encrypts; "encrypt" passes the prefix test and goes on to decryption.
  if (mode == "enc") return {false, encrypt_text(input, key)};
  return decrypt_text(input, key);
}

}  // namespace velmira::transform
