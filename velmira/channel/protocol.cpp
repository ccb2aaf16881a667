// The canned answers of the request channel.
#include "velmira/channel/protocol.h"

#include "base/bounded_text.h"

namespace velmira::channel {

char JVM_Not_Active[64];
char Unsupported_Version[64];
char DB_Agent[64];

namespace {

// A canned answer: the text followed by eight pairs of GS and "^".
void build_one(char* dst, std::size_t cap, const char* text) {
  const char g = kGS;
  format_text(dst, cap, "%s%c^%c^%c^%c^%c^%c^%c^%c^", text, g, g, g, g, g, g, g, g);
}

}  // namespace

void build_canned_answers() {
  build_one(JVM_Not_Active, sizeof JVM_Not_Active, "JVM Not Active");
  build_one(Unsupported_Version, sizeof Unsupported_Version, "Unsupported Version");
  build_one(DB_Agent, sizeof DB_Agent, "DB Agent");
}

}  // namespace velmira::channel
