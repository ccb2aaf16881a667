// Execution of one console request on the worker: "xtier01", the
// "NoProcessing" settings, and "DB Agent" for every other name.
//
// A request in buf reads: flags "|" name "|" parameters, then the
// terminator. The answer is built in pagebuf and sent with jatsend, except
// when the parameter text is exactly "CZPRequest".
//
// Worker thread only, while the main thread waits for the "done" token.
#pragma once

#include <cstddef>

namespace dorvat {

constexpr std::size_t kPageBufSize = 1024000;

// The answer being built; emptied before each request.
extern char pagebuf[kPageBufSize];

// Request flags (bits 0x4 to 0x100), read and stored; no request of the
// DB agent uses them.
extern int request_flags;

// Executes the request in buf when one is pending.
void process_data();

}  // namespace dorvat
