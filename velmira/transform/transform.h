// The reversible string transform: XTEA with a caller's key over the
// text's bytes, written as printable characters.
//
// Key: the first 16 bytes of the key text, zero-padded, read as four
// little-endian words. Blocks: 8 bytes read as two little-endian words.
// Plain text is zero-padded to a multiple of 8. Each cipher block c0..c7 is
// written as 16 characters: character k is 'b' + (ck >> 4), character 8 + k
// is 'b' + (ck & 15), so every character lies in 'b'..'q'.
//
// Pure functions (the usage line aside); any thread may call them. Sizes
// are full-width: texts of any length are handled.
#pragma once

#include <string>
#include <string_view>

#include "velmira/common/java_text.h"

namespace velmira::transform {

struct TransformResult {
  bool unchanged = true;  // the caller returns its input as it is
  std::string text;       // the result when !unchanged
};

// Applies the mode rules: an empty key returns the input unchanged; a mode
// beginning neither with "enc" nor "dec" prints "Usage transform input key
// [enc|dec]\n" and returns it unchanged; exactly "enc" encrypts; any other
// mode beginning with "enc" or "dec" decrypts.
TransformResult transform(std::string_view input, std::string_view key, std::string_view mode);

// The cipher text of plain (2 characters per padded byte).
std::string encrypt_text(std::string_view plain, std::string_view key);

// Decrypts cipher, cut at the first zero byte (the padding ends the text).
// Cipher text whose length is not a multiple of 16 or that holds a
// character outside 'b'..'q' is not a cipher text: the result is unchanged.
// So is a decryption that is not valid modified UTF-8 (a wrong key), which
// no Java string could hold.
TransformResult decrypt_text(std::string_view cipher, std::string_view key);

// The check for a decryption that a Java string can hold.
using velmira::is_modified_utf8;

}  // namespace velmira::transform
