// Argument texts of Yol.yolreq.
#include "velmira/dispatch/request_args.h"

#include <cstring>

#include "base/int_text.h"

namespace velmira::dispatch {
namespace {

// Turns raw argument texts into typed fields, leaving the RequestArgs default wherever a text is
// not given. The total length is only reported; no limit is applied here.
bool given(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

RequestArgs read_request_args(const char* const texts[kRequestArgCount]) {
  RequestArgs args;
  // Numeric texts count by their length, not their value: a registry id of "12" adds 2.
  for (int i = 0; i < kRequestArgCount; ++i) {
    if (texts[i] != nullptr) args.total_bytes += std::strlen(texts[i]);
  }
  if (given(texts[0])) args.name = texts[0];
  if (given(texts[1])) args.host = texts[1];
  if (given(texts[2])) args.agent_id = texts[2];
  if (given(texts[3])) args.registry_id = int_from_text(texts[3]);
  if (given(texts[4])) args.param1 = texts[4];
  if (given(texts[5])) args.param2 = texts[5];
  if (given(texts[6])) args.options_override = int_from_text(texts[6]);
  return args;
}

}  // namespace velmira::dispatch
