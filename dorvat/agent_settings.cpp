// The "NoProcessing" settings.
#include "dorvat/agent_settings.h"

#include <cstring>

#include "dorvat/log.h"
#include "base/bounded_text.h"
#include "base/int_text.h"
#include "base/wire_format.h"

namespace dorvat {

// Splits a request in place at its bar, finds the name in a table and hands the rest to the
// matching setter, which stores the value and formats the answer into the caller's buffer. A new
// setting needs a setter and a row in kSettings.
std::atomic<int> yolretry{30};
char yolheapdir[kHeapDirCap] = "";

namespace {

constexpr char kInvalidFormat[] = "NoProcessing: Invalid Format";

void set_loglevel(const char* value, char* out, std::size_t cap) {
  int level = velmira::int_from_text(value);
  yolloglevel.store(level);
  velmira::format_text(out, cap, "Changed yolloglevel to %d", level);
}

void set_heapdir(const char* value, char* out, std::size_t cap) {
  std::size_t len = std::strlen(value);
  bool slash = len > 0 && value[len - 1] == '/';
  // Checked before anything is written, so a refused path keeps the old one. With 254 characters,
  // a path ending in a slash fits (254 < 255), while one without needs 255 and is refused.
  if (len + (slash ? 0 : 1) >= kHeapDirCap) {
    velmira::copy_text(out, cap, kInvalidFormat);
    return;
  }
  velmira::format_text(yolheapdir, sizeof yolheapdir, "%s%s", value, slash ? "" : "/");
  velmira::format_text(out, cap, "Changed yolheapdir to %s", yolheapdir);
  dv_msg("%s\n", out);
}

void set_retry(const char* value, char* out, std::size_t cap) {
  int retry = velmira::int_from_text(value);
  yolretry.store(retry);
  velmira::format_text(out, cap, "Changed yolretry to %d", retry);
}

struct Setting {
  const char* name;
  void (*apply)(const char* value, char* out, std::size_t cap);
};

constexpr Setting kSettings[] = {
    {velmira::kLogLevelSetting, set_loglevel},
    {velmira::kHeapDirSetting, set_heapdir},
    {velmira::kRetrySetting, set_retry},
};

}  // namespace

void apply_setting(char* params, char* out, std::size_t cap) {
  // Only the first bar separates, so a value may itself contain bars.
  char* bar = std::strchr(params, '|');
  const char* value = nullptr;
  if (bar != nullptr) {
    *bar = '\0';
    value = bar + 1;
  }
  for (const Setting& s : kSettings) {
    if (std::strcmp(params, s.name) != 0) continue;
    // A bar with nothing after it still counts as a value: "yolheapdir|" reaches set_heapdir with
    // empty text and stores "/".
    if (value == nullptr)
      velmira::copy_text(out, cap, kInvalidFormat);
    else
      s.apply(value, out, cap);
    return;
  }
  velmira::copy_text(out, cap, "NoProcessing: Unkownn argument");
}

}  // namespace dorvat
