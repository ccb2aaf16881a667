// Console run-time settings: the two log levels (console messages), the two
// time-outs, the warm answer buffers, the bound of the session cache, the
// version and the request gate. The settings are single
// words that any thread reads without a lock; setters store and report.
#pragma once

#include <atomic>

#include "velmira/common/console_messages.h"

namespace velmira::settings {

constexpr int kConsoleVersion = 4620;
constexpr int kDefaultTimeout = 1000;     // seconds, when the listener gets 0
constexpr int kDefaultLoopTimeout = 5;    // seconds, when the listener gets 0
constexpr int kDefaultWarmBuffers = 4;
constexpr int kDefaultXcacheLimit = 100000;
constexpr int kMaxDefaultAdmissionThreads = 8;

extern std::atomic<int> yoltimeout;      // per-read wait of an exchange
extern std::atomic<int> yollooptimeout;  // PING wait and long-wait per-read wait
// Answer buffers kept resident between calls for the whole process (below
// 0 counts as 0); a lowered value applies as calls end.
extern std::atomic<int> yolwarmbuffers;
// Entries the session cache keeps at most (below 1 counts as 1); when it
// is full, the entries confirmed longest ago make room. A lowered value
// applies at the next insert, or at once through xtier::trim_cache.
extern std::atomic<int> yolxcachelimit;
// Helper threads that take agent connections in (TLS handshakes and first
// messages), read at each listener start (below 1 counts as 1). Starts at
// default_admission_threads().
extern std::atomic<int> yoladmissionthreads;

// The CPU count, at least 1 and at most kMaxDefaultAdmissionThreads.
int default_admission_threads();

// Setters: store the value as given (no range check), write the change
// message whatever the log level, and return the stored value.
int set_log_level(int level);
int set_xtier_log_level(int level);
int set_timeout(int seconds);
int set_loop_timeout(int seconds);
int set_warm_buffers(int count);
int set_xcache_limit(int entries);
int set_admission_threads(int count);

// Start-up values of the listener: both log levels from level, 0 time-outs
// select the defaults.
void init_settings(int level, int timeout, int loop_timeout);

// 1 when Java may send a request to the Java agent in slot: slot -2 always;
// otherwise the record must carry that id, status 'A' and not be busy.
int allow_request(int slot);

}  // namespace velmira::settings
