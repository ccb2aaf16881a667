// The first message of an agent connection taken as admission takes it:
// each piece is what one receive returned, and the end of the pieces is
// the peer's close.
#pragma once

#include <string>
#include <vector>

#include "velmira/link/incoming.h"

namespace velmira::fuzz {

// Adds the pieces to *text in order until one gives a verdict; when they
// run out first, the close gives it. Empty pieces are left out, as no
// receive short of the close returns nothing.
inline link::FirstMessage take_first_message(const std::vector<std::string>& pieces, std::string* text) {
  text->clear();
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    link::FirstMessage v = link::add_first_message_bytes(text, piece.data(), piece.size());
    if (v != link::FirstMessage::kPartial) return v;
  }
  return link::end_first_message(*text);
}

}  // namespace velmira::fuzz
