// Wallet settings of the listener's TLS side.
#pragma once

#include <cstddef>

namespace velmira::link {

constexpr std::size_t kWalletLocCap = 2000;
constexpr std::size_t kWalletPasswordCap = 50;

// Written by the listener start-up before the TLS side is set up, on the
// listener thread; read by the TLS layer. The password is never logged.
extern char cons_wallet_loc[kWalletLocCap];
extern char cons_wallet_password[kWalletPasswordCap];

// The wallet password used when Java passes none. A setting of the library
// (shipped value kept for compatibility); set it before the listener
// starts.
void default_wallet_password(char* out, std::size_t cap);
void set_default_wallet_password(const char* password);

}  // namespace velmira::link
