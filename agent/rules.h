// The active-thread rules the console pushes ("NoProcessing" setting
// "activethreads"): comma-separated name=value pairs, in any order,
//   cpums=N       a thread counts as active when it used more than N ms
//                 of CPU since the last poll (default 0: any use)
//   maxthreads=N  at most N threads are listed (default 100, at most 1000)
//   frames=N      top frames shown per thread (default 5, at most 64)
// Empty text keeps the defaults; unknown names and bad values are
// ignored and named in the setting's answer.
//
// Pure functions; the agent's copy is guarded as said in session.h.
#pragma once

#include <cstddef>

namespace agent {

struct ActiveRules {
  long long cpu_ms = 0;
  int max_threads = 100;
  int frames = 5;
};

// Parses text into out (starting from the defaults). Returns true when
// every pair was understood; otherwise writes the first one that was not
// into ignored (cap bytes).
bool parse_rules(const char* text, ActiveRules& out, char* ignored, std::size_t cap);

}  // namespace agent
