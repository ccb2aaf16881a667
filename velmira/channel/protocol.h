// Bytes of the request channel between the console and an agent.
//
//   request: options|command|size[|param1[|param2]] TERMINATOR
//   answer:  free text TERMINATOR           (fields GS, end of text US)
//   probe:   "PING\0"  ->  "PING-A\0"       (no terminator)
#pragma once

#include <cstddef>

namespace velmira {

inline constexpr char kTerminator[] = "|\t|\t\t||";
inline constexpr std::size_t kTerminatorLen = 7;

inline constexpr char kFS = 0x1C;   // starts a database-connection record
inline constexpr char kGS = 0x1D;   // separates fields
inline constexpr char kRS = 0x1E;   // separates records returned to Java
inline constexpr char kUS = 0x1F;   // end of answer ("YOL_EOT")
inline constexpr char kESC = 0x1B;  // after the first FS: records not scanned

inline constexpr char kPing[] = "PING";        // sent with its NUL: 5 bytes
inline constexpr char kPingReply[] = "PING-A"; // answered with its NUL: 7 bytes

// The placeholder for "no value".
extern const char* null_str;

// Canned answers, built by build_canned_answers() at listener start: a
// fixed text followed by eight pairs of GS and "^".
extern char JVM_Not_Active[64];
extern char Unsupported_Version[64];
extern char DB_Agent[64];
void build_canned_answers();

// Answer capacities used by the callers of get_info.
inline constexpr std::size_t kJavaRequestCapacity = 10240000;
inline constexpr std::size_t kXtierCapacity = 40960;
inline constexpr std::size_t kRegistrationSettingCapacity = 10240;
inline constexpr std::size_t kJavaSettingCapacity = 1024;
inline constexpr std::size_t kRulesPushCapacity = 512;

}  // namespace velmira
