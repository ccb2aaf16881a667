// The settings a console changes with "NoProcessing" requests: the log
// level, the heap directory and the reconnect wait.
//
// Applied on the worker; yolretry and the log level are read by the main
// thread too (atomics). yolheapdir is stored only.
#pragma once

#include <atomic>
#include <cstddef>

namespace dorvat {

constexpr std::size_t kHeapDirCap = 255;  // 254 characters with the appended slash

extern std::atomic<int> yolretry;  // reconnect wait, seconds
extern char yolheapdir[kHeapDirCap];

// Applies the setting in params ("name|value") and writes the answer into
// out (cap bytes):
//   yolloglevel  "Changed yolloglevel to %d"
//   yolheapdir   "Changed yolheapdir to %s" (a "/" is appended when
//                missing; the answer is also printed)
//   yolretry     "Changed yolretry to %d"
//   other names  "NoProcessing: Unkownn argument"
// A name without a value part, and a heap directory longer than
// yolheapdir holds, change nothing and are answered
// "NoProcessing: Invalid Format".
void apply_setting(char* params, char* out, std::size_t cap);

}  // namespace dorvat
