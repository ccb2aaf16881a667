// The messages an agent sends on a fresh connection to the console's
// listener, and Java's answer to the console when an agent registers.
// dorvat, the agent, the agent simulator and the console's parser
// (velmira/link/registration_parse.h) all take the format from here.
//
//   registration:   S KIND f1|f2|...|f14|f15 [TERMINATOR]
//                   S status byte, KIND "JVM" or "JDB"; f15 is the rest, bars and all
//   heap notice:    "JVM Heap:" vendor|version|agentId|os|text [TERMINATOR]
//   connect answer: pool|jvmName|number|logLevel|heapDir
#pragma once

#include <cstddef>
#include <string_view>

namespace velmira {

// The status byte of a registration: the agent serves requests.
inline constexpr char kAgentActive = 'A';
inline constexpr char kJavaAgentKind[] = "JVM";
inline constexpr char kDbAgentKind[] = "JDB";
// Status byte and kind.
inline constexpr std::size_t kRegistrationHeadLen = 1 + sizeof kJavaAgentKind - 1;

// The fields of a registration, in their order on the wire. A message
// with fewer than kRegistrationMinFields fields is not a registration.
enum RegistrationField : std::size_t {
  kVendorField,
  kVersionField,
  kAgentIdField,
  kOsField,
  kUserField,
  kLogLevelField,
  kMaxHeapField,  // megabytes
  kCpuCountField,
  kJvmIdPropField,
  kJvmGroupIdPropField,
  kAddressesField,  // "addr,name," per interface; empty counts as absent
  kRmiPortField,
  kPoolField,
  kOptimizationLevelField,  // "0", "1" or "2"
  kInputArgumentsField,     // the rest of the message; may hold bars
  kRegistrationFields,
};
inline constexpr std::size_t kRegistrationMinFields = 10;

// The DB agent's vendor field.
inline constexpr char kDbAgentVendor[] = "Zarnek";

inline constexpr char kHeapNoticePrefix[] = "JVM Heap:";
inline constexpr std::size_t kHeapNoticePrefixLen = sizeof kHeapNoticePrefix - 1;
// vendor, version, agent id, os, then the notice's text (the rest).
inline constexpr std::size_t kHeapNoticeFields = 5;

// A first message without the terminator counts up to kFirstMessageMax
// bytes; one that ends with it may be up to kFirstMessageLimit bytes
// (terminator included), so that long argument and address lists arrive
// whole. Record fields keep their capacities and cut what does not fit.
inline constexpr std::size_t kFirstMessageMax = 2047;
inline constexpr std::size_t kFirstMessageLimit = 65536;

inline constexpr std::size_t kConnectAnswerMax = 5119;
inline constexpr std::size_t kConnectAnswerFields = 5;

// Writes one first message field by field into a caller's buffer: the
// head, the fields with a bar before each but the first, and on finish
// the terminator when asked. The message, terminator included, is cut to
// limit bytes (at most cap - 1); the terminator always fits when limit
// exceeds it. Fields are written as given: a caller that must keep bars
// out of a field cleans it first. One writer per message; any thread.
class FirstMessageWriter {
 public:
  // out holds cap bytes (cap > 0).
  FirstMessageWriter(char* out, std::size_t cap, std::size_t limit, bool terminator) noexcept;

  // Status byte and kind ("JDB" when db, else "JVM").
  void registration_head(char status, bool db) noexcept;
  void heap_notice_head() noexcept;
  void field(std::string_view text) noexcept;
  // Appends the terminator when asked; returns the message's length.
  std::size_t finish() noexcept;

 private:
  void raw(std::string_view text) noexcept;

  char* out_;
  std::size_t room_;  // for the text before the terminator
  std::size_t len_ = 0;
  bool terminator_ = false;
  bool first_field_ = true;
};

}  // namespace velmira
