// The directory for temporary files as the Windows console asks for it.
#pragma once

#include <cstddef>
#include <string>

namespace velmira::dispatch {

constexpr std::size_t kTempDirCap = 1024;  // the result holds at most 1,023 bytes

// TEMP; when it is not set, SYSTEMROOT followed by "\TEMP"; when neither
// is set, "". Cut to kTempDirCap - 1 bytes.
std::string getTemp();

}  // namespace velmira::dispatch
