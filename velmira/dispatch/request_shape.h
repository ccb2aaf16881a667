// Request texts in the four shapes of the request channel, chosen from the
// fields that are present (null, empty and "^" count as absent):
//   options|command|size|param1|param2   size and both parameters
//   options|command|size|param2          size and the second parameter
//   options|command|size                 size
//   options|command                      otherwise
// A first parameter without a second one is not sent.
#pragma once

#include <cstddef>

namespace velmira::dispatch {

// Room for a request built from arguments within the 500-byte limit; a
// request buffer adds kTerminatorLen for the terminator that get_info
// appends in place.
constexpr std::size_t kRequestTextCap = 1024;

// Builds the request into out (cap bytes, room for the terminator kept, as
// join_request does). False when it did not fit (out then holds the cut
// text).
bool build_request_text(char* out, std::size_t cap, int options, const char* command,
                        const char* size, const char* param1, const char* param2);

}  // namespace velmira::dispatch
