// Parsing of the messages an agent sends on a fresh connection and of
// Java's answer to informAgentConnect (their format: base/registration_format.h).
// Pure functions over text; nothing here touches the registry or a socket.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/registration_format.h"

namespace velmira::link {

using velmira::kConnectAnswerMax;
using velmira::kFirstMessageLimit;
using velmira::kFirstMessageMax;
using velmira::kHeapNoticePrefix;
using velmira::kRegistrationFields;

// Terminates text at len and cuts a trailing terminator (only when more
// than 6 bytes arrived). Returns the new length.
std::size_t cut_terminator(char* text, std::size_t len);

// The integer rule of registration fields: absent or "^" is 0; otherwise
// int_from_text (base/int_text.h).
int registration_int(bool present, std::string_view text);

enum class RegistrationParse {
  kOk,
  kBadHead,       // not "?JVM" / "?JDB" with more than 4 characters
  kTooFewFields,  // no bar, or fewer than 10 fields
  kRefused,       // pool missing or empty, optimisation level not 0, 1 or 2
};

struct RegistrationMessage {
  char status = 0;
  int isDb = 0;
  std::string_view field[kRegistrationFields];  // field[0] is field 1
  bool present[kRegistrationFields] = {};

  std::string_view vendor() const { return field[kVendorField]; }
  std::string_view version() const { return field[kVersionField]; }
  std::string_view agent_id() const { return field[kAgentIdField]; }
  std::string_view os() const { return field[kOsField]; }
  std::string_view user() const { return field[kUserField]; }
  int log_level() const { return number(kLogLevelField); }
  int max_heap() const { return number(kMaxHeapField); }
  int cpu_count() const { return number(kCpuCountField); }
  std::string_view jvm_id_prop() const { return field[kJvmIdPropField]; }
  std::string_view jvm_group_id_prop() const { return field[kJvmGroupIdPropField]; }
  bool has_addresses() const { return present[kAddressesField]; }  // empty counts as absent
  std::string_view addresses() const { return field[kAddressesField]; }
  int rmi_port() const { return number(kRmiPortField); }
  std::string_view pool() const { return field[kPoolField]; }
  // 0, 1 or 2 as parse_registration checked it; -1 for a message that did
  // not parse kOk (field 14 missing, empty or another level).
  int optimization_level() const {
    std::string_view f = field[kOptimizationLevelField];
    return present[kOptimizationLevelField] && f.size() == 1 && f[0] >= '0' && f[0] <= '2' ? f[0] - '0' : -1;
  }
  bool has_input_arguments() const { return present[kInputArgumentsField]; }
  std::string_view input_arguments() const { return field[kInputArgumentsField]; }

 private:
  int number(RegistrationField f) const { return registration_int(present[f], field[f]); }
};

// Parses a terminated registration text (terminator already cut). The
// views point into text. The head is checked first, so kBadHead leaves out
// untouched.
RegistrationParse parse_registration(const char* text, RegistrationMessage* out);

// Heap-dump notice fields after the prefix; false when the text does not
// start with the prefix or has fewer than five fields.
struct HeapNotice {
  std::string_view vendor, version, agent_id, os, text;
};
bool parse_heap_notice(const char* text, HeapNotice* out);

// Java's answer, split at its bars: bars is the number of bars found (at
// most 5 are looked at); field[i] is valid for i < bars, and field[4], the
// heap directory, also when bars is 4 (up to the end).
struct ConnectAnswer {
  int bars = 0;
  std::string_view field[kConnectAnswerFields];
};
ConnectAnswer parse_connect_answer(std::string_view answer);

}  // namespace velmira::link
