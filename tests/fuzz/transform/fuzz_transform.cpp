// The transform on arbitrary text: decryption of any input with any key
// and mode, and the round trip of encryption. The input reads key, NUL,
// then the text; the first byte picks the mode.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_util.h"
#include "velmira/transform/transform.h"

using namespace velmira::transform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kModes[] = {"dec", "enc", "decrypt", "encx", "", "x"};
  const char* mode = kModes[data[0] % 6];
  std::string key, text;
  velmira::fuzz::split_at(velmira::fuzz::as_text(data + 1, size - 1), std::string(1, '\0'), &key,
                          &text);

  TransformResult d = decrypt_text(text, key);
  if (!d.unchanged && !is_modified_utf8(d.text)) __builtin_trap();

  TransformResult t = transform(text, key, mode);
  if (key.empty() && !t.unchanged) __builtin_trap();

  // What is encrypted decrypts to itself, up to its first zero byte.
  if (!key.empty()) {
    std::string cipher = encrypt_text(text, key);
    if (cipher.size() % 16 != 0 || cipher.size() < text.size() * 2) __builtin_trap();
    for (char ch : cipher) {
      if (ch < 'b' || ch > 'q') __builtin_trap();
    }
    TransformResult back = decrypt_text(cipher, key);
    std::string plain = text.substr(0, text.find('\0'));
    if (!plain.empty() && is_modified_utf8(plain) && (back.unchanged || back.text != plain)) __builtin_trap();
  }
  return 0;
}
