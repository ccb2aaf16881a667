// Active-thread rules.
#include "agent/rules.h"

#include <string_view>

#include "base/bounded_text.h"

namespace agent {

namespace {

bool number(std::string_view v, long long hi, long long* out) {
  if (v.empty() || v.size() > 12) return false;
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > hi) return false;
  *out = n;
  return true;
}

}  // namespace

bool parse_rules(const char* text, ActiveRules& out, char* ignored, std::size_t cap) {
  out = ActiveRules{};
  velmira::copy_text(ignored, cap, "");
  bool all = true;
  std::string_view rest = text != nullptr ? text : "";
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    const std::string_view v = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    long long n = 0;
    bool ok = eq != std::string_view::npos;
    if (ok && name == "cpums" && number(v, 1LL << 40, &n)) {
      out.cpu_ms = n;
    } else if (ok && name == "maxthreads" && number(v, 1000, &n) && n > 0) {
      out.max_threads = static_cast<int>(n);
    } else if (ok && name == "frames" && number(v, 64, &n)) {
      out.frames = static_cast<int>(n);
    } else {
      ok = false;
    }
    if (!ok && all) {
      all = false;
      velmira::copy_text_n(ignored, cap, pair.data(), pair.size());
    }
  }
  return all;
}

}  // namespace agent
