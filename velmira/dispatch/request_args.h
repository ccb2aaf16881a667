// The seven argument texts of Yol.yolreq and their defaults.
//
//   0 request name    1 host name    2 agent identifier   3 registry id
//   4 first parameter (pool filter of "showjvm")   5 second parameter
//   6 options override (0 = not given)
//
// A text that is null or empty counts as not given.
#pragma once

#include <cstddef>

namespace velmira::dispatch {

constexpr int kRequestArgCount = 7;
// Bytes all seven texts together may have.
constexpr std::size_t kMaxArgBytes = 500;

struct RequestArgs {
  const char* name = nullptr;   // null when not given
  const char* host = "";
  const char* agent_id = "^";
  int registry_id = -1;
  const char* param1 = "^";
  const char* param2 = "^";
  int options_override = 0;     // 0 when not given
  std::size_t total_bytes = 0;  // sum of the lengths of all seven texts
};

// Reads the texts (any of them may be null); the result points into them,
// so they must outlive it.
RequestArgs read_request_args(const char* const texts[kRequestArgCount]);

}  // namespace velmira::dispatch
