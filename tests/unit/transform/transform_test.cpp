/*
 * Checks text encryption built on the XTEA block cipher, which turns each block of 8 bytes into 16
 * letters from 'b' to 'q'. Fixed results pin down the byte order and the letters, and round trips
 * show that decryption undoes both padding and mapping. Input that cannot be decrypted is reported
 * through the unchanged flag, so text has a meaning only when that flag is false. The last test
 * covers is_modified_utf8, which the wrong-key test relies on to judge decrypted text.
 */
#include "velmira/transform/transform.h"

#include <gtest/gtest.h>

#include <string>

#include "velmira/transform/xtea.h"

namespace velmira::testing {
namespace {

using namespace std::string_literals;

// Sixteen letters, one for each nibble value: 'b' is 0 and 'q' is 15.
bool printable_cipher(const std::string& s) {
  for (char c : s)
    if (c < 'b' || c > 'q') return false;
  return true;
}

// The LibTomCrypt vector (key words 00010203.., block 41424344 45464748 ->
// 497df3d0 72612cb5) laid out as little-endian bytes: checks the key and
// block byte order and the nibble characters together.
TEST(Transform, KnownAnswerShowsByteOrderAndCharacters) {
  // The s suffix is needed because the key holds a zero byte, where a plain literal would end.
  const std::string key = "\x03\x02\x01\x00\x07\x06\x05\x04\x0b\x0a\x09\x08\x0f\x0e\x0d\x0c"s;
  // The cipher bytes are d0 f3 7d 49 b5 2c 61 72. The first eight letters give their high nibbles
  // (d f 7 4 b 2 6 7), the last eight their low ones (0 3 d 9 5 c 1 2). So d0 becomes 'o' at
  // position 0 and 'b' at position 8.
  EXPECT_EQ(transform::encrypt_text("DCBAHGFE", key), "oqifmdhibeokgncd");
}

TEST(Transform, ZeroCipherBlockIsSixteenB) {
  const std::uint32_t k[4] = {0x6b636f6c, 0, 0, 0};  // the key "lock"
  std::uint32_t v[2] = {0, 0};
  // Works backwards: deciphering a zero block gives the plain text that must encrypt to nothing
  // but zero nibbles.
  transform::xtea_decipher(v, k);
  std::string plain;
  for (std::uint32_t w : v)
    for (int i = 0; i < 4; ++i) plain.push_back(static_cast<char>(w >> (8 * i)));
  EXPECT_EQ(transform::encrypt_text(plain, "lock"), std::string(16, 'b'));
}

// Eight bytes fill one block, 16 letters; a ninth starts a second, 32 letters. The gap is filled
// with zero bytes, as the "abc" case shows.
TEST(Transform, PaddingToWholeBlocks) {
  EXPECT_EQ(transform::encrypt_text("12345678", "k").size(), 16u);
  EXPECT_EQ(transform::encrypt_text("123456789", "k").size(), 32u);
  EXPECT_EQ(transform::encrypt_text("", "k"), "");
  EXPECT_EQ(transform::encrypt_text("abc", "k"), transform::encrypt_text("abc\0\0\0\0\0"s, "k"));
  EXPECT_TRUE(printable_cipher(transform::encrypt_text("any text at all", "k")));
}

TEST(Transform, RoundTripReturnsTheInput) {
  const std::string long_text(40000, 'z');  // beyond 16-bit signed sizes
  const struct {
    std::string text, key;
  } cases[] = {
      {"hello", "key"},
      {"exactly8", "k"},
      {"h\xc3\xa9llo w\xc3\xb6rld \xe2\x82\xac", "schl\xc3\xbcssel-\xe2\x82\xac"},
      {"", "k"},
      {long_text, "a-key-longer-than-sixteen-bytes"},
  };
  // "hello" gains three zero bytes when encrypted, and they must be gone again after decryption.
  for (const auto& c : cases) {
    std::string cipher = transform::encrypt_text(c.text, c.key);
    transform::TransformResult back = transform::decrypt_text(cipher, c.key);
    EXPECT_FALSE(back.unchanged) << c.text.substr(0, 20);
    EXPECT_EQ(back.text, c.text) << c.text.substr(0, 20);
  }
}

TEST(Transform, OnlyTheFirstSixteenKeyBytesCount) {
  EXPECT_EQ(transform::encrypt_text("secret text", "0123456789abcdefXYZ"),
            transform::encrypt_text("secret text", "0123456789abcdef"));
  // With 15 bytes, the last key byte is zero padding instead of 'f', so the result differs.
  EXPECT_NE(transform::encrypt_text("secret text", "0123456789abcde"),
            transform::encrypt_text("secret text", "0123456789abcdef"));
}

TEST(Transform, ModeRules) {
  const std::string cipher = transform::encrypt_text("pass", "key");
  struct Case {
    std::string input, key, mode;
    bool unchanged;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"pass", "key", "enc", false, cipher, ""},
      {cipher, "key", "dec", false, "pass", ""},
      {cipher, "key", "decrypt", false, "pass", ""},
      {cipher, "key", "encrypt", false, "pass", ""},  // only "enc" itself encrypts
      {"pass", "", "enc", true, "", ""},
      {"pass", "key", "xor", true, "", "Usage transform input key [enc|dec]\n"},
      {"pass", "key", "", true, "", "Usage transform input key [enc|dec]\n"},
      {"pass", "key", "en", true, "", "Usage transform input key [enc|dec]\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    transform::TransformResult r = transform::transform(c.input, c.key, c.mode);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << "mode " << c.mode;
    EXPECT_EQ(r.unchanged, c.unchanged) << "mode " << c.mode;
    // For unchanged results the table's text is a mere filler and is not compared.
    if (!c.unchanged) {
      EXPECT_EQ(r.text, c.text) << "mode " << c.mode;
    }
  }
}

TEST(Transform, WhatIsNoCipherTextDecryptsToTheInputUnchanged) {
  const std::string good = transform::encrypt_text("pass", "key");
  // The lengths 15 and 17 are not multiples of 16; 'a' and 'r' lie just outside the range of
  // letters; \xff is negative where char is signed.
  const std::string cases[] = {
      good.substr(0, 15),        good + "b",
      "a" + good.substr(1),      good.substr(0, 15) + "r",
      good.substr(0, 15) + "\xff",
  };
  for (const std::string& c : cases) EXPECT_TRUE(transform::decrypt_text(c, "key").unchanged) << c;
}

TEST(Transform, WrongKeyNeverGivesTextJavaCannotHold) {
  for (const char* key : {"wrong", "other", "k", "\xc3\xa9t\xc3\xa9"}) {
    transform::TransformResult r =
        transform::decrypt_text(transform::encrypt_text("a longer secret text", "right"), key);
    // A wrong key gives arbitrary bytes, so either outcome passes, as long as returned text is
    // valid.
    EXPECT_TRUE(r.unchanged || is_modified_utf8(r.text)) << key;
  }
}

TEST(ModifiedUtf8, AcceptsJavaFormsOnly) {
  EXPECT_TRUE(is_modified_utf8(""));
  EXPECT_TRUE(is_modified_utf8("plain ascii"));
  EXPECT_TRUE(is_modified_utf8("\xc3\xa9\xe2\x82\xac"));
  EXPECT_TRUE(is_modified_utf8("\xc0\x80"));                  // U+0000
  // U+1F600 as the surrogates D83D and DE00, three bytes each. The four-byte form refused below is
  // the same character in standard UTF-8.
  EXPECT_TRUE(is_modified_utf8("\xed\xa0\xbd\xed\xb8\x80"));  // a surrogate pair
  EXPECT_FALSE(is_modified_utf8("a\0b"s));
  EXPECT_FALSE(is_modified_utf8("\xc3"));                // cut sequence
  EXPECT_FALSE(is_modified_utf8("\x80"));                // stray continuation
  // Both overlong forms spell 0x41, the letter 'A', which must be a single byte.
  EXPECT_FALSE(is_modified_utf8("\xc1\x81"));            // overlong
  EXPECT_FALSE(is_modified_utf8("\xe0\x81\x81"));        // overlong
  EXPECT_FALSE(is_modified_utf8("\xf0\x9f\x98\x80"));    // four-byte form
}

}  // namespace
}  // namespace velmira::testing
