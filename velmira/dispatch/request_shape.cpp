// Request shapes.
#include "velmira/dispatch/request_shape.h"

#include <cstring>

#include "velmira/common/bounded_text.h"

namespace velmira::dispatch {
namespace {

bool present(const char* field) {
  return field != nullptr && field[0] != '\0' && std::strcmp(field, "^") != 0;
}

}  // namespace

bool build_request_text(char* out, std::size_t cap, int options, const char* command,
                        const char* size, const char* param1, const char* param2) {
  if (present(size) && present(param1) && present(param2)) {
    return format_text(out, cap, "%d|%s|%s|%s|%s", options, command, size, param1, param2);
  }
  if (present(size) && present(param2)) {
    return format_text(out, cap, "%d|%s|%s|%s", options, command, size, param2);
  }
  if (present(size)) return format_text(out, cap, "%d|%s|%s", options, command, size);
  return format_text(out, cap, "%d|%s", options, command);
}

}  // namespace velmira::dispatch
