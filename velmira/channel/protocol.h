// The console's side of the request channel: the canned answers and the
// answer capacities of the callers of get_info. The bytes themselves are
// described in base/wire_format.h.
#pragma once

#include <cstddef>

#include "base/wire_format.h"

namespace velmira::channel {

// Canned answers, built by build_canned_answers() at listener start: a
// fixed text followed by eight pairs of GS and "^".
extern char JVM_Not_Active[64];
extern char Unsupported_Version[64];
extern char DB_Agent[64];
void build_canned_answers();

// Answer capacities used by the callers of get_info.
inline constexpr std::size_t kJavaRequestCapacity = 10240000;
inline constexpr std::size_t kRegistrationSettingCapacity = 10240;
inline constexpr std::size_t kJavaSettingCapacity = 1024;
inline constexpr std::size_t kRulesPushCapacity = 512;

}  // namespace velmira::channel
