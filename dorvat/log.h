// Diagnostics of the DB agent: plain lines on the standard error stream,
// without time stamp or level prefix. A message with threshold T is written
// when the log level is above T; messages without threshold always are.
// System-call failures use the perror form ("message: reason").
//
// Thread-safe: any thread may call these; each line is one write(2), so
// lines from the two threads never interleave. The formatting uses
// vsnprintf, which is not async-signal-safe: a signal handler must not call
// these (the fault handler only records the fault and jumps; its answer and
// message are written after the jump). Lines longer than
// kLogLineMax bytes are cut.
#pragma once

#include <atomic>
#include <cstddef>

namespace dorvat {

constexpr std::size_t kLogLineMax = 8192;

// The one log level, shared by the main thread and the worker; the
// "yolloglevel" setting changes it at run time.
extern std::atomic<int> yolloglevel;

inline bool log_above(int threshold) { return yolloglevel.load(std::memory_order_relaxed) > threshold; }

// Always written.
void dv_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Written when the log level is above threshold.
void dv_log(int threshold, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// "<formatted prefix>: <system error text>\n" for the errno current at the
// call; always written.
void dv_perror(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// As dv_perror, when the log level is above threshold.
void dv_log_perror(int threshold, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Peer text is shown through base/peer_text.h.

}  // namespace dorvat
