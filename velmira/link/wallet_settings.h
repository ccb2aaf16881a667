// Wallet and key-exchange settings of the listener's TLS side.
#pragma once

#include <cstddef>

namespace velmira::link {

constexpr std::size_t kWalletLocCap = 2000;
constexpr std::size_t kWalletPasswordCap = 50;
constexpr std::size_t kTlsGroupsCap = 256;

// Written by the listener start-up before the TLS side is set up, on the
// listener thread; read by the TLS layer. The password is never logged.
extern char cons_wallet_loc[kWalletLocCap];
extern char cons_wallet_password[kWalletPasswordCap];

// The wallet password used when Java passes none. A setting of the library
// (shipped value kept for compatibility); set it before the listener
// starts.
void default_wallet_password(char* out, std::size_t cap);
void set_default_wallet_password(const char* password);

// The key-exchange groups the listener's TLS side allows, most preferred
// first, in OpenSSL's list form ("X25519:P-256", the default). Read at each
// listener start; a list OpenSSL does not take whole makes that start's
// TLS set-up fail, so every agent connection is refused. Any thread; the
// stored text is guarded by groups_lock (wallet_settings.cpp).
void tls_groups(char* out, std::size_t cap);
// Stores groups and writes the change message. False, and nothing stored,
// for null, empty, over kTlsGroupsCap - 1 bytes, or a byte that no group
// name holds (letters, digits, '-', '_', with ':' between names).
bool set_tls_groups(const char* groups);

}  // namespace velmira::link
