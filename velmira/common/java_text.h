// Record text and Java strings: the one conversion between the bytes the
// registry holds (agent texts, and the texts Java stores there) and the
// modified UTF-8 that JNI takes (NewStringUTF) and gives
// (GetStringUTFChars).
//
// Well-formed UTF-8 becomes the characters it encodes, a 4-byte character
// a surrogate pair. Every other byte b (0x80 to 0xFF) becomes the lone
// surrogate U+DC00 + b, so no byte is lost or replaced. The way back
// reverses both, so a string Java was given converts back to the very
// bytes it came from and finds its record.
#pragma once

#include <string>
#include <string_view>

namespace velmira {

// True when bytes are valid modified UTF-8: one- to three-byte forms in
// their shortest encoding, C0 80 for U+0000, no zero byte.
bool is_modified_utf8(std::string_view bytes);

// The modified UTF-8 of the Java string for record bytes.
std::string java_text_from_bytes(std::string_view bytes);

// The record bytes for the modified UTF-8 of a Java string.
std::string bytes_from_java_text(std::string_view modified_utf8);

}  // namespace velmira
