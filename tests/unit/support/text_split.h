// A text cut at every separator, for taking protocol fields apart in tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmira::testing {

// The parts between separators, empty ones included: n separators give
// n + 1 parts, an empty text one empty part.
inline std::vector<std::string> split(std::string_view text, std::string_view sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    parts.emplace_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + sep.size();
  }
}

inline std::vector<std::string> split(std::string_view text, char sep) {
  return split(text, std::string_view(&sep, 1));
}

}  // namespace velmira::testing
