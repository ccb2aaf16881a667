// The rules of a first message, and the release of a fresh connection.
#include "velmira/link/incoming.h"

#include "velmira/channel/connection.h"
#include "velmira/channel/protocol.h"
#include "velmira/link/registration_parse.h"

namespace velmira::link {

// Judges a first message as its bytes arrive, and once more when no others will come, by the end
// and total length of the text gathered so far.
FirstMessage add_first_message_bytes(std::string* text, const char* bytes, std::size_t n) {
  text->append(bytes, n);
  // The gathered text is compared, not just the new bytes, so a terminator split over two receives
  // is still found.
  if (text->size() >= kTerminatorLen &&
      text->compare(text->size() - kTerminatorLen, kTerminatorLen, kTerminator) == 0)
    return text->size() <= kFirstMessageLimit ? FirstMessage::kRead : FirstMessage::kRefused;
  if (text->size() > kFirstMessageLimit) return FirstMessage::kRefused;
  return FirstMessage::kPartial;
}

FirstMessage end_first_message(const std::string& text) {
  return text.size() <= kFirstMessageMax ? FirstMessage::kRead : FirstMessage::kRefused;
}

void release_incoming(Incoming& c) { channel::close_connection(c.conn); }

}  // namespace velmira::link
