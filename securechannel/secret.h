// Wiping secrets (wallet passwords) from memory.
#pragma once

#include <cstddef>

namespace securechannel {

// Overwrites cap bytes of a secret in a way the compiler keeps.
void clear_secret(char* text, std::size_t cap);

}  // namespace securechannel
