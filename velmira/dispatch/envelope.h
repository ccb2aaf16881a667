// The envelope of an answer returned to Java:
//   "Request" RS id GS host GS os GS vendor GS version GS agentId US answer
// get_info writes the identification header (five fields, each followed by
// GS); closing it turns its fifth GS into US.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "base/request_builder.h"

namespace velmira::dispatch {

// Longest envelope prefix: "Request", RS, a decimal int, GS.
constexpr std::size_t kEnvelopePrefixMax = 7 + 1 + 11 + 1;

// Replaces the fifth GS of buf with US and returns the text after it, or
// null (buf unchanged) when buf holds fewer than five GS.
char* close_header(char* buf);

// Writes "Request" RS id GS into out (at least kEnvelopePrefixMax + 1 bytes)
// and returns its length.
std::size_t envelope_prefix(char* out, int id);

// Writes a whole envelope into out (cap bytes): "Request" RS head, GS and
// each field, US, then body and the closing byte end. False when it was
// cut at cap - 1 bytes.
bool envelope_text(char* out, std::size_t cap, RequestField head, std::initializer_list<const char*> fields,
                   const char* body, char end);

}  // namespace velmira::dispatch
