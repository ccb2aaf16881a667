// The request channel between the console and an agent, byte for byte.
// The console, dorvat, the agent simulator, the tests and the benchmarks
// all take the bytes from here.
//
//   request:  options|command[|size[|param1]|param2]]|\t|\t\t||   (bars; "^" = no value)
//   answer:   text, fields GS, end of text US |\t|\t\t||
//   probe:    "PING\0" (5 bytes)  ->  "PING-A\0" (7 bytes)          (no terminator)
#pragma once

#include <cstddef>

namespace velmira {

// Separates the fields of a request.
inline constexpr char kBar = '|';

// Ends every request and every answer: bar, tab, bar, tab, tab, bar, bar.
inline constexpr char kTerminator[] = "|\t|\t\t||";
inline constexpr std::size_t kTerminatorLen = sizeof kTerminator - 1;
static_assert(kTerminatorLen == 7);

inline constexpr char kFS = 0x1C;   // starts a database-connection record
inline constexpr char kGS = 0x1D;   // separates fields
inline constexpr char kRS = 0x1E;   // separates records returned to Java
inline constexpr char kUS = 0x1F;   // end of answer ("YOL_EOT")
inline constexpr char kESC = 0x1B;  // after the first FS: records not scanned

// The placeholder for "no value".
inline constexpr char null_str[] = "^";

inline constexpr char kPing[] = "PING";         // sent with its NUL: 5 bytes
inline constexpr char kPingReply[] = "PING-A";  // answered with its NUL: 7 bytes

// The fixed requests: settings ("NoProcessing" with the setting's name and
// value, options 4), the status probe and the after-dump notice.
inline constexpr int kSettingOptions = 4;
inline constexpr char kNoProcessing[] = "NoProcessing";
inline constexpr char kLogLevelSetting[] = "yolloglevel";
inline constexpr char kHeapDirSetting[] = "yolheapdir";
inline constexpr char kRetrySetting[] = "yolretry";
inline constexpr char kActiveThreadsSetting[] = "activethreads";
inline constexpr char kCzpRequest[] = "CZPRequest";
inline constexpr char kStatusCommand[] = "showyol";
inline constexpr char kStatusSize[] = "64";
// The status probe's command and size as they stand in a request.
inline constexpr char kStatusProbe[] = "showyol|64";
static_assert(sizeof kStatusProbe == sizeof kStatusCommand + sizeof kStatusSize);

// The start of an answer that says a requested heap dump is running.
inline constexpr char kHeapDumpStarted[] = "JVM Heap dump started.";

}  // namespace velmira
