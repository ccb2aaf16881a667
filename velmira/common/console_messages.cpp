// Console message channel, Linux form (standard error stream).
#include "velmira/common/console_messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "velmira/common/bounded_text.h"

namespace velmira {

std::atomic<int> yolloglevel{0};
std::atomic<int> yolxtierloglevel{0};
void* JavaWriteConsErr = nullptr;
char YolConsErrBuf[kConsErrBufSize];
std::mutex writeMutex;

namespace {

void write_all(const char* text, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

__attribute__((format(printf, 1, 0))) void vwrite_message(const char* fmt, std::va_list ap) {
  writeMutex.lock();
  vformat_text(YolConsErrBuf, sizeof YolConsErrBuf, fmt, ap);
  YolConsLogErr(YolConsErrBuf);
}

}  // namespace

void YolConsLogErr(const char* text) {
  // Messages formatted into the shared buffer arrive with writeMutex held.
  bool shared = text == YolConsErrBuf;
  if (text != nullptr) write_all(text, std::strlen(text));
  if (shared) writeMutex.unlock();
}

void yolconsperror(const char* text) {
  int err = errno;
  char line[kConsErrBufSize];
  char sys[256];
  const char* msg = strerror_r(err, sys, sizeof sys);
  format_text(line, sizeof line, "%s: %s\n", text ? text : "", msg);
  std::lock_guard<std::mutex> hold(writeMutex);
  write_all(line, std::strlen(line));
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
  int err = errno;
  char prefix[kConsErrBufSize];
  std::va_list ap;
  va_start(ap, fmt);
  vformat_text(prefix, sizeof prefix, fmt, ap);
  va_end(ap);
  errno = err;
  yolconsperror(prefix);
}

void clean_for_log(char* dst, std::size_t cap, const char* src) {
  if (cap == 0) return;
  std::size_t i = 0;
  if (src != nullptr) {
    for (; src[i] != '\0' && i + 1 < cap; ++i) {
      unsigned char c = static_cast<unsigned char>(src[i]);
      bool control = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
      dst[i] = control ? '.' : src[i];
    }
  }
  dst[i] = '\0';
}

}  // namespace velmira
