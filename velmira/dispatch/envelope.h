// The envelope of an answer returned to Java:
//   "Request" RS id GS host GS os GS vendor GS version GS agentId US answer
// get_info writes the identification header (five fields, each followed by
// GS); closing it turns its fifth GS into US.
#pragma once

#include <cstddef>

namespace velmira::dispatch {

// Longest envelope prefix: "Request", RS, a decimal int, GS.
constexpr std::size_t kEnvelopePrefixMax = 7 + 1 + 11 + 1;

// Replaces the fifth GS of buf with US and returns the text after it, or
// null (buf unchanged) when buf holds fewer than five GS.
char* close_header(char* buf);

// Writes "Request" RS id GS into out (at least kEnvelopePrefixMax + 1 bytes)
// and returns its length.
std::size_t envelope_prefix(char* out, int id);

}  // namespace velmira::dispatch
