// The listener status text.
#include "velmira/settings/statcode.h"

#include "base/mutex.h"

#include "base/bounded_text.h"

namespace velmira::settings {

namespace {
Mutex statcode_lock;
char statcode[kStatcodeCap] GUARDED_BY(statcode_lock);
}  // namespace

void get_statcode(char* out, std::size_t cap) {
  MutexLock hold(statcode_lock);
  copy_text(out, cap, statcode);
}

void set_statcode(const char* text) {
  MutexLock hold(statcode_lock);
  copy_text(statcode, text);
}

}  // namespace velmira::settings
