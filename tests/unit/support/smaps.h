// Resident memory of chosen mappings of this process, from /proc/self/smaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmira::testing {

// Resident bytes of the mappings that contain any of the addresses; 0 when
// smaps cannot be read.
inline std::size_t resident_bytes_of_mappings(const std::vector<std::uintptr_t>& addresses) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::size_t total = 0;
  bool counted = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    // A mapping's first line starts "lo-hi"; its fields follow, one a line.
    if ((head >> std::hex >> lo >> dash >> hi) && dash == '-') {
      counted = false;
      for (std::uintptr_t a : addresses) counted = counted || (a >= lo && a < hi);
      continue;
    }
    if (counted && line.rfind("Rss:", 0) == 0) total += std::stoul(line.substr(4)) * 1024;
  }
  return total;
}

}  // namespace velmira::testing
