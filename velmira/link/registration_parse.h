// Parsing of the messages an agent sends on a fresh connection and of
// Java's answer to informAgentConnect. Pure functions over text; nothing
// here touches the registry or a socket.
//
//   registration:  S KIND f1|f2|...|f14|f15 [TERMINATOR]
//                  S status byte, KIND "JVM" or "JDB"; f15 is the rest
//   heap notice:   "JVM Heap:" vendor|version|agentId|os|text [TERMINATOR]
//   Java answer:   pool|jvmName|number|logLevel|heapDir
#pragma once

#include <cstddef>
#include <string_view>

namespace velmira::link {

constexpr std::size_t kRegistrationFields = 15;
// A first message without the terminator counts up to kFirstMessageMax
// bytes; one that ends with it may be up to kFirstMessageLimit bytes
// (terminator included), so that long argument and address lists arrive
// whole. Record fields keep their capacities and cut what does not fit.
constexpr std::size_t kFirstMessageMax = 2047;
constexpr std::size_t kFirstMessageLimit = 65536;
constexpr std::size_t kConnectAnswerMax = 5119;
constexpr char kHeapNoticePrefix[] = "JVM Heap:";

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

  std::string_view vendor() const { return field[0]; }
  std::string_view version() const { return field[1]; }
  std::string_view agent_id() const { return field[2]; }
  std::string_view os() const { return field[3]; }
  std::string_view user() const { return field[4]; }
  int log_level() const { return registration_int(present[5], field[5]); }
  int max_heap() const { return registration_int(present[6], field[6]); }
  int cpu_count() const { return registration_int(present[7], field[7]); }
  std::string_view jvm_id_prop() const { return field[8]; }
  std::string_view jvm_group_id_prop() const { return field[9]; }
  bool has_addresses() const { return present[10]; }  // empty counts as absent
  std::string_view addresses() const { return field[10]; }
  int rmi_port() const { return registration_int(present[11], field[11]); }
  std::string_view pool() const { return field[12]; }
  // 0, 1 or 2 as parse_registration checked it; -1 for a message that did
  // not parse kOk (field 14 missing, empty or another level).
  int optimization_level() const {
    std::string_view f = field[13];
    return present[13] && f.size() == 1 && f[0] >= '0' && f[0] <= '2' ? f[0] - '0' : -1;
  }
  bool has_input_arguments() const { return present[14]; }
  std::string_view input_arguments() const { return field[14]; }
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
  std::string_view field[5];
};
ConnectAnswer parse_connect_answer(std::string_view answer);

}  // namespace velmira::link
