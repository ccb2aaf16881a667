// Request shapes.
#include "velmira/dispatch/request_shape.h"

#include <cstring>

#include "base/request_builder.h"
#include "base/wire_format.h"

namespace velmira::dispatch {
namespace {

// Picks the longest request shape whose fields are present and lets join_request write it.
bool present(const char* field) {
  return field != nullptr && field[0] != '\0' && std::strcmp(field, null_str) != 0;
}

}  // namespace

bool build_request_text(char* out, std::size_t cap, int options, const char* command,
                        const char* size, const char* param1, const char* param2) {
  if (present(size) && present(param1) && present(param2)) {
    return join_request(out, cap, {options, command, size, param1, param2});
  }
  // Must follow the full shape, since this test does not look at param1. With param1 "^" and
  // param2 "7" the text ends in size|7.
  if (present(size) && present(param2)) return join_request(out, cap, {options, command, size, param2});
  if (present(size)) return join_request(out, cap, {options, command, size});
  return join_request(out, cap, {options, command});
}

}  // namespace velmira::dispatch
