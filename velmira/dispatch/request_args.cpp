// Argument texts of Yol.yolreq.
#include "velmira/dispatch/request_args.h"

#include <climits>
#include <cstring>

namespace velmira::dispatch {
namespace {

bool given(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

int leading_int(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

RequestArgs read_request_args(const char* const texts[kRequestArgCount]) {
  RequestArgs args;
  for (int i = 0; i < kRequestArgCount; ++i) {
    if (texts[i] != nullptr) args.total_bytes += std::strlen(texts[i]);
  }
  if (given(texts[0])) args.name = texts[0];
  if (given(texts[1])) args.host = texts[1];
  if (given(texts[2])) args.agent_id = texts[2];
  if (given(texts[3])) args.registry_id = leading_int(texts[3]);
  if (given(texts[4])) args.param1 = texts[4];
  if (given(texts[5])) args.param2 = texts[5];
  if (given(texts[6])) args.options_override = leading_int(texts[6]);
  return args;
}

}  // namespace velmira::dispatch
