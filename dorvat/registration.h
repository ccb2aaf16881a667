// The DB agent's registration message for the console's listener, kind
// "JDB" (its format: base/registration_format.h). jatsend adds the
// terminator when it is sent.
//
// Main thread only.
#pragma once

#include <cstddef>

namespace dorvat {

struct AgentIdentity {
  const char* vendor;
  const char* vendor_version;
  const char* agent_id;
  const char* os_name;
};

// Identity strings stored at set-up and used by every registration.
void set_agent_identity(const AgentIdentity& id);

// Writes the registration message (without terminator) into out, a
// buffer of cap bytes; the text is cut at cap - 1 bytes.
void yol_update_agent_buf(char* out, std::size_t cap);

// Appends the interface address list to the text in out: "|", then for
// every interface that is up and not a loopback interface its IPv4
// address, ",", the name that address resolves back to (empty if none),
// ",". On a failure the list stays empty (only the "|" is appended).
void addvips(char* out, std::size_t cap);

}  // namespace dorvat
