// The listener status text.
#include "velmira/settings/statcode.h"

#include <mutex>

#include "base/bounded_text.h"

namespace velmira::settings {

namespace {
std::mutex statcode_lock;
char statcode[kStatcodeCap];  // guarded by statcode_lock
}  // namespace

void get_statcode(char* out, std::size_t cap) {
  std::lock_guard<std::mutex> hold(statcode_lock);
  copy_text(out, cap, statcode);
}

void set_statcode(const char* text) {
  std::lock_guard<std::mutex> hold(statcode_lock);
  copy_text(statcode, text);
}

}  // namespace velmira::settings
