// One request through the dispatch as Java makes it: up to seven argument
// texts, null for one not given.
#pragma once

#include <string>
#include <vector>

#include "velmira/dispatch/request_args.h"
#include "velmira/dispatch/yolreq.h"

namespace velmira::testing {

// yolreq's result code; *text (when given) receives the answer text.
inline int call_yolreq(std::vector<const char*> args, std::string* text = nullptr) {
  args.resize(dispatch::kRequestArgCount, nullptr);
  dispatch::RequestResult result;
  int code = dispatch::yolreq(dispatch::read_request_args(args.data()), &result);
  if (text != nullptr) *text = std::string(result.text());
  return code;
}

}  // namespace velmira::testing
