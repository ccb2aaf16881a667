// Wallet settings.
#include "velmira/link/wallet_settings.h"

#include <cstring>

#include "base/bounded_text.h"
#include "base/mutex.h"
#include "securechannel/yolqv.h"
#include "velmira/common/console_messages.h"

namespace velmira::link {

// Static storage starts zeroed, so both texts are empty until start-up writes them.
char cons_wallet_loc[kWalletLocCap];
char cons_wallet_password[kWalletPasswordCap];

namespace {
Mutex default_lock;
char default_password[kWalletPasswordCap] GUARDED_BY(default_lock) = "tamberl6";

Mutex groups_lock;
char groups_text[kTlsGroupsCap] GUARDED_BY(groups_lock) = {};
bool groups_set GUARDED_BY(groups_lock) = false;

bool group_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':';
}
}  // namespace

void default_wallet_password(char* out, std::size_t cap) {
  MutexLock hold(default_lock);
  copy_text(out, cap, default_password);
}

void set_default_wallet_password(const char* password) {
  MutexLock hold(default_lock);
  copy_text(default_password, password);
}

void tls_groups(char* out, std::size_t cap) {
  MutexLock hold(groups_lock);
  copy_text(out, cap, groups_set ? groups_text : securechannel::kQvDefaultGroups);
}

bool set_tls_groups(const char* groups) {
  if (groups == nullptr || *groups == '\0') return false;
  std::size_t n = std::strlen(groups);
  if (n >= kTlsGroupsCap) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!group_byte(groups[i])) return false;
  {
    MutexLock hold(groups_lock);
    copy_text(groups_text, groups);
    groups_set = true;
  }
  cons_msg("Yol Console : Changed console's TLS key-exchange groups to %s\n", groups);
  return true;
}

}  // namespace velmira::link
