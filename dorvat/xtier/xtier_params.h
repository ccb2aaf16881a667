// The parameter text of the "xtier01" request, read into one value: the
// port, the client host and the listed process ids (the form is in
// xtier01.h). Pure: no table, no thread, no global state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/xtier01_format.h"
#include "dorvat/xtier/walk_crew.h"

namespace dorvat {

// Limit of the parameter text after the port and its bar.
using velmira::kXtierParamsMax;

struct XtierParams {
  unsigned long port = 0;
  // The word the request names, up to the first white space after the
  // port's bar; once read, the client host and the list items, each
  // terminated in place.
  char text[kXtierParamsMax + 1] = "";
  std::size_t count = 0;                      // list items that are numbers, in list order
  std::uint16_t item_at[kMaxWalkItems] = {};  // where each item starts in text

  const char* client_host() const { return text; }
  const char* item(std::size_t i) const { return text + item_at[i]; }
};

enum class XtierParamsFault {
  kNone,
  kParams,  // no port and bar, nothing after them, or too long: the error names the whole text
  kWord,    // the word holds no bar or the host is too long: the error names the word (text)
};

// Reads params into *out. The port is the decimal number after leading
// white space and before the first bar; the client host ends at the next
// bar (at most kClientHostMax characters), the list at the bar after it
// or at the word's end. Items that are not all digits are skipped, and an
// empty last item after a final comma is not an item; at most
// kMaxWalkItems are kept. The client host is not resolved here.
XtierParamsFault parse_xtier_params(const char* params, XtierParams* out);

}  // namespace dorvat
