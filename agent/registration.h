// The messages the agent sends on a fresh connection to the console's
// listener, each with its terminator (format: base/registration_format.h):
// the registration, kind "JVM", and the heap-dump notice. The listener
// reads either with one receive of at most 2,047 bytes, so both are cut
// to kFirstMessageMax.
//
// Text fields are cleaned: control bytes become blanks and, except in the
// input arguments (the last field, which may hold bars), bars become '/'.
// An empty text field is sent as "^".
//
// Pure functions; any thread.
#pragma once

#include <cstddef>

#include "base/registration_format.h"

namespace agent {

using velmira::kFirstMessageMax;

struct RegistrationInfo {
  char status = velmira::kAgentActive;
  const char* vendor = "";
  const char* version = "";
  const char* agent_id = "";
  const char* os_name = "";
  const char* user = "";
  int log_level = 0;
  long long max_heap_mb = 0;
  int cpu_count = 0;
  const char* jvm_id_prop = "";        // "^" when not set
  const char* jvm_group_id_prop = "";  // "^" when not set
  const char* addresses = "";          // "addr,name," per interface; may be empty
  const char* rmi_port = "";           // decimal or empty
  const char* pool = "";
  const char* optimization_level = "0";
  const char* input_arguments = "";
};

// Writes the registration with its terminator into out (cap bytes, at
// least kFirstMessageMax + 1); returns its length. The input arguments
// are cut first when the message would be too long.
std::size_t build_registration(const RegistrationInfo& r, char* out, std::size_t cap);

// Writes the heap-dump notice with its terminator; returns its length.
std::size_t build_heap_notice(const RegistrationInfo& r, const char* text, char* out, std::size_t cap);

}  // namespace agent
