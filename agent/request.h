// The console's requests as the agent receives them.
//
// Framing: bytes accumulate until the last 7 held are the terminator
// "|\t|\t\t||"; a receive whose whole content is "PING" (the console sends
// it with its NUL) while nothing is held is the liveness probe, answered
// "PING-A" and its NUL and not kept. A request longer than kRequestMax
// bytes is refused and its bytes dropped up to its terminator.
//
// Fields: options "|" command "|" size-or-setting "|" first "|" second;
// each part after the command is optional. For "NoProcessing" the third
// field names the setting and the rest (bars included) is its value; for
// "xtier01" everything after the command and its bar is the parameter
// text. "^" stands for no value.
//
// A RequestFrame belongs to the one thread that reads the link.
#pragma once

#include <cstddef>

namespace agent {

constexpr std::size_t kRequestMax = 20479;

enum class FrameStep {
  kNeedMore,  // keep reading
  kPing,      // answer the probe; nothing is kept
  kComplete,  // text() holds one request without its terminator
  kTooLong,   // a request over kRequestMax was dropped (answered with an error)
};

class RequestFrame {
 public:
  // Takes one receive's bytes. After kComplete or kTooLong the next call
  // starts a new request. Bytes after a terminator in the same receive
  // belong to the request (the terminator must be last, as the console
  // sends one request at a time).
  FrameStep add(const char* data, std::size_t n);
  // The complete request, NUL-terminated, writable by the parser; valid
  // until the next add().
  char* text() { return buf_; }
  std::size_t held() const { return len_; }

 private:
  char buf_[kRequestMax + 1] = {};
  std::size_t len_ = 0;
  bool dropping_ = false;  // an over-long request is being skipped
  char tail_[8] = {};      // the last bytes seen while dropping
  std::size_t tail_len_ = 0;
};

struct AgentRequest {
  int options = 0;
  const char* command = "";
  const char* size = nullptr;    // size class or setting name; null when absent
  const char* first = nullptr;   // null when absent or "^"
  const char* second = nullptr;  // null when absent or "^"; for settings the whole value
  const char* params = nullptr;  // everything after the command and its bar (xtier01)
  int size_class = 0;            // size as a number (0 when not a number)
};

// Splits text in place (bars become NULs; params keeps its own copy in
// params_copy, cap bytes). False when the text has no command field.
bool parse_request(char* text, AgentRequest& out, char* params_copy, std::size_t cap);

}  // namespace agent
