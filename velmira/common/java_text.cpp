// Record bytes to and from modified UTF-8.
#include "velmira/common/java_text.h"

#include <cstddef>
#include <cstdint>

namespace velmira {
namespace {

// Converts between raw record bytes and the modified UTF-8 used by JNI, one sequence at a time.
// Towards Java, utf8_length decides whether a sequence is copied, split into a surrogate pair or
// escaped as a single byte, and put_unit encodes the units that need a new form. On the way back
// get_unit reads one unit at a time, and pairs and escaped bytes are folded into their original
// form. Plain ASCII without zero bytes skips all this in both directions.
bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at bytes[i], 0 when none starts
// there (overlong forms, encoded surrogates and values above U+10FFFF are
// not well-formed).
std::size_t utf8_length(std::string_view bytes, std::size_t i) {
  // Reads past the end give 0, which is no continuation byte, so a sequence cut off by the end
  // fails the checks below.
  auto at = [&](std::size_t k) { return i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0; };
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return is_cont(at(1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // The second byte carries the limits: after E0 anything below A0 would be overlong, and after
    // ED anything above 9F would encode a surrogate.
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && is_cont(at(2)) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && is_cont(at(2)) && is_cont(at(3)) ? 4 : 0;
  }
  return 0;
}

// Appends one UTF-16 unit in modified UTF-8.
void put_unit(std::string* out, std::uint32_t u) {
  // Zero is kept out of the one-byte form and becomes C0 80, so the output holds no zero byte.
  if (u != 0 && u < 0x80) {
    out->push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out->push_back(static_cast<char>(0xC0 | u >> 6));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | u >> 12));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// Reads the modified UTF-8 unit at text[i] into *u; its length, or 0 when
// no well-formed unit starts there.
std::size_t get_unit(std::string_view text, std::size_t i, std::uint32_t* u) {
  auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
  const unsigned char c = at(0);
  if (c != 0 && c < 0x80) {
    *u = c;
    return 1;
  }
  if ((c & 0xE0) == 0xC0 && is_cont(at(1))) {
    *u = (c & 0x1Fu) << 6 | (at(1) & 0x3Fu);
    return 2;
  }
  if ((c & 0xF0) == 0xE0 && is_cont(at(1)) && is_cont(at(2))) {
    *u = (c & 0x0Fu) << 12 | (at(1) & 0x3Fu) << 6 | (at(2) & 0x3Fu);
    return 3;
  }
  return 0;
}

bool is_all_ascii(std::string_view bytes) {
  for (char c : bytes) {
    // A zero byte counts as not ASCII because its modified form differs from the plain byte.
    if (static_cast<unsigned char>(c) >= 0x80 || c == 0) return false;
  }
  return true;
}

}  // namespace

bool is_modified_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint32_t u;
    std::size_t n = get_unit(bytes, i, &u);
    if (n == 0) return false;
    // Shortest forms only, except C0 80 for U+0000.
    if (n == 2 && u != 0 && u < 0x80) return false;
    if (n == 3 && u < 0x800) return false;
    i += n;
  }
  return true;
}

std::string java_text_from_bytes(std::string_view bytes) {
  if (is_all_ascii(bytes)) return std::string(bytes);
  std::string out;
  // A starting size, not a limit: an escaped byte grows to three, and the string then reallocates.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_length(bytes, i);
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (n == 0) {
      // Just one byte is escaped and scanning resumes at the next. Byte FF becomes U+DCFF, written
      // as ED B3 BF.
      put_unit(&out, 0xDC00u + c);
      ++i;
    } else if (n == 4) {
      std::uint32_t cp = (c & 0x07u) << 18 | (bytes[i + 1] & 0x3Fu) << 12 | (bytes[i + 2] & 0x3Fu) << 6 |
                         (bytes[i + 3] & 0x3Fu);
      // Leaves 20 bits, ten for each half: U+1F600 gives F600, so the pair is D83D and DE00.
      cp -= 0x10000;
      put_unit(&out, 0xD800 + (cp >> 10));
      put_unit(&out, 0xDC00 + (cp & 0x3FF));
      i += 4;
    } else if (c == 0) {
      put_unit(&out, 0);
      ++i;
    } else {
      // One to three bytes: the same bytes in modified UTF-8.
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string bytes_from_java_text(std::string_view text) {
  if (is_all_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t u;
    std::size_t n = get_unit(text, i, &u);
    if (n == 0) {
      // Not from the VM: kept as it is.
      out.push_back(text[i]);
      ++i;
      continue;
    }
    std::uint32_t low;
    std::size_t m;
    // low is set only when get_unit succeeds, so m is tested before it. The pair test also comes
    // before the escape test, so a low half in DC80 to DCFF that follows a high half is joined to
    // it.
    if (u >= 0xD800 && u <= 0xDBFF && (m = get_unit(text, i + n, &low)) != 0 && low >= 0xDC00 &&
        low <= 0xDFFF) {
      const std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      i += n + m;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      // Undoes the escape: U+DCE9 becomes the single byte E9.
      out.push_back(static_cast<char>(u - 0xDC00));
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace velmira
