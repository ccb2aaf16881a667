// Wallet settings.
#include "velmira/link/wallet_settings.h"

#include "base/mutex.h"

#include "base/bounded_text.h"

namespace velmira::link {

char cons_wallet_loc[kWalletLocCap];
char cons_wallet_password[kWalletPasswordCap];

namespace {
Mutex default_lock;
char default_password[kWalletPasswordCap] GUARDED_BY(default_lock) = "tamberl6";
}  // namespace

void default_wallet_password(char* out, std::size_t cap) {
  MutexLock hold(default_lock);
  copy_text(out, cap, default_password);
}

void set_default_wallet_password(const char* password) {
  MutexLock hold(default_lock);
  copy_text(default_password, password);
}

}  // namespace velmira::link
