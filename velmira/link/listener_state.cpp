// Process-wide listener state: status text, shutdown flag, the vendor-based
// array offset and the active-thread rules.
#include "velmira/link/listener_state.h"

#include <cstring>
#include <mutex>

#include "velmira/common/bounded_text.h"

namespace velmira {

// Holds the process-wide listener state: two atomics read and written directly, and two texts that
// are copied in and out under a mutex of their own. No caller gets a pointer into a text, so a
// reader cannot see one half written.
std::atomic<int> destroyYolConsole{0};
std::atomic<int> arrayElemOffset{3};

namespace {
std::mutex statcode_lock;
char statcode[kStatcodeCap];  // guarded by statcode_lock
std::mutex rules_lock;
char activeThreadRules[kActiveThreadRulesCap];  // guarded by rules_lock
}  // namespace

void get_statcode(char* out, std::size_t cap) {
  std::lock_guard<std::mutex> hold(statcode_lock);
  copy_text(out, cap, statcode);
}

void set_statcode(const char* text) {
  std::lock_guard<std::mutex> hold(statcode_lock);
  copy_text(statcode, text);
}

int array_elem_offset_for(const char* vendor_version) {
  if (vendor_version == nullptr) return 3;
  // The order decides when a text contains both names: the result is then 4, not 2. strstr minds
  // case, so "ibm" gives 3.
  if (std::strstr(vendor_version, "Quelbor") != nullptr) return 4;
  if (std::strstr(vendor_version, "IBM") != nullptr) return 2;
  return 3;
}

void get_active_thread_rules(char* out, std::size_t cap) {
  std::lock_guard<std::mutex> hold(rules_lock);
  copy_text(out, cap, activeThreadRules);
}

bool set_active_thread_rules(const char* rules) {
  std::lock_guard<std::mutex> hold(rules_lock);
  return copy_text(activeThreadRules, rules);
}

}  // namespace velmira
