// Wallet settings.
#include "velmira/link/wallet_settings.h"

#include <mutex>

#include "base/bounded_text.h"

namespace velmira::link {

char cons_wallet_loc[kWalletLocCap];
char cons_wallet_password[kWalletPasswordCap];

namespace {
std::mutex default_lock;
char default_password[kWalletPasswordCap] = "tamberl6";  // guarded by default_lock
}  // namespace

void default_wallet_password(char* out, std::size_t cap) {
  std::lock_guard<std::mutex> hold(default_lock);
  copy_text(out, cap, default_password);
}

void set_default_wallet_password(const char* password) {
  std::lock_guard<std::mutex> hold(default_lock);
  copy_text(default_password, password);
}

}  // namespace velmira::link
