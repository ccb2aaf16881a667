// The console message channel: every diagnostic line of the library goes
// through here. On Linux a line is written to the standard error stream as
// one write; YolConsErrBuf is the shared formatting buffer, guarded by
// writeMutex from formatting until the line has been written.
//
// Thread-safe: any thread may call any function here. Texts that come from
// outside (host names, request texts) must be passed as arguments of a
// fixed format, never as the format itself.
#pragma once

#include <atomic>
#include <cstddef>
#include "base/mutex.h"

#include "base/printf_format.h"

namespace velmira {

// Console log level and cross-tier log level. A message with threshold T is
// written when the level is above T.
extern std::atomic<int> yolloglevel;
extern std::atomic<int> yolxtierloglevel;

// Method id of Java's systemErrPrintln; always 0 in the Linux build, where
// messages go to the standard error stream.
extern void* JavaWriteConsErr;

// Where the Windows build hands its lines: the console's systemErrPrintln,
// installed at listener start by the JNI layer. Called with writeMutex
// held (see writeMutex); false when the line could not be handed over (the calling thread is
// not attached to the VM, say), and it goes to the standard error stream.
// Null (the Linux build) writes every line to the standard error stream.
using ConsoleChannel = bool (*)(const char* text);
void set_console_channel(ConsoleChannel channel);

constexpr std::size_t kConsErrBufSize = 2048;
// Serialises every line and guards YolConsErrBuf and the channel's Java
// class (velmira/jni/console_channel_jni.cpp). Taken and let go inside the
// calls below; a caller never holds it. The Windows channel calls into
// Java (systemErrPrintln) with it held: a line is handed over whole and in
// order, at the price that the Java method runs under this lock, and under
// whatever console lock the logging thread holds besides (registry_lock, an
// agent lock). systemErrPrintln must therefore neither call a native of
// this library that logs nor wait on a thread that does.
extern Mutex writeMutex;
extern char YolConsErrBuf[kConsErrBufSize] GUARDED_BY(writeMutex);

// Writes text unchanged (no line end added), under writeMutex.
void YolConsLogErr(const char* text) EXCLUDES(writeMutex);

// Writes "text: <system error text>\n" for the current errno.
void yolconsperror(const char* text);

// Formats and writes one message, whatever the log level.
void cons_msg(const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 1, 2)));

// Formats and writes one message when yolloglevel > threshold.
void cons_log(int threshold, const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 2, 3)));

// Formats and writes one message when yolxtierloglevel > threshold.
void cons_xtier_log(int threshold, const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 2, 3)));

// Formats a prefix and writes it in the system-error form with the errno
// that was current when this was called.
void cons_perror(const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 1, 2)));

// As cons_perror for err, an errno value the caller kept: errno itself is
// not read, so calls in between need not preserve it.
void cons_error(int err, const char* fmt, ...) __attribute__((format(VELMIRA_PRINTF, 2, 3)));

// Peer text is shown through base/peer_text.h.

}  // namespace velmira
