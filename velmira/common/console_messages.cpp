// Console message channel, Linux form (standard error stream).
#include "velmira/common/console_messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/fd_write.h"
#include "base/log_line.h"

namespace velmira {

std::atomic<int> yolloglevel{0};
std::atomic<int> yolxtierloglevel{0};
void* JavaWriteConsErr = nullptr;
Mutex writeMutex;
char YolConsErrBuf[kConsErrBufSize];

namespace {

std::atomic<ConsoleChannel> console_channel{nullptr};

void write_text(const char* text, std::size_t len) REQUIRES(writeMutex) {
  ConsoleChannel channel = console_channel.load(std::memory_order_acquire);
  if (channel != nullptr && channel(text)) return;
  write_all_fd(STDERR_FILENO, text, len);
}

void write_error_line(const char* line, std::size_t len) {
  MutexLock hold(writeMutex);
  write_text(line, len);
}

__attribute__((format(VELMIRA_PRINTF, 2, 0))) void vwrite_error(int err, const char* fmt, std::va_list ap) {
  char line[kConsErrBufSize];
  write_error_line(line, vformat_error_line(line, sizeof line, err, fmt, ap));
}

__attribute__((format(VELMIRA_PRINTF, 1, 0))) void vwrite_message(const char* fmt, std::va_list ap) {
  // The shared buffer is held from formatting until the line is written.
  MutexLock hold(writeMutex);
  const std::size_t len = vformat_line(YolConsErrBuf, sizeof YolConsErrBuf, fmt, ap);
  write_text(YolConsErrBuf, len);
}

}  // namespace

void set_console_channel(ConsoleChannel channel) {
  MutexLock hold(writeMutex);
  console_channel.store(channel, std::memory_order_release);
}

void YolConsLogErr(const char* text) {
  if (text == nullptr) return;
  MutexLock hold(writeMutex);
  write_text(text, std::strlen(text));
}

void yolconsperror(const char* text) {
  char line[kConsErrBufSize];
  write_error_line(line, format_error_line(line, sizeof line, errno, "%s", text ? text : ""));
}

void cons_msg(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vwrite_message(fmt, ap);
  va_end(ap);
}

void cons_log(int threshold, const char* fmt, ...) {
  if (yolloglevel.load(std::memory_order_relaxed) <= threshold) return;
  std::va_list ap;
  va_start(ap, fmt);
  vwrite_message(fmt, ap);
  va_end(ap);
}

void cons_xtier_log(int threshold, const char* fmt, ...) {
  if (yolxtierloglevel.load(std::memory_order_relaxed) <= threshold) return;
  std::va_list ap;
  va_start(ap, fmt);
  vwrite_message(fmt, ap);
  va_end(ap);
}

void cons_perror(const char* fmt, ...) {
  // Saved first, since the formatting that follows may change errno.
  int err = errno;
  std::va_list ap;
  va_start(ap, fmt);
  vwrite_error(err, fmt, ap);
  va_end(ap);
}

void cons_error(int err, const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vwrite_error(err, fmt, ap);
  va_end(ap);
}

}  // namespace velmira
