// Yol.yolreq without the JVM: checks a call, translates its request name
// through the request table, runs the exchange with the agent and builds
// the result text (the enveloped answer, the "showjvm" listing, or an error
// text). Runs on the calling thread; many calls run at once, calls to one
// agent queue on its lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "velmira/dispatch/answer_buffers.h"
#include "velmira/dispatch/request_args.h"

namespace velmira::dispatch {

// Return codes of Yol.yolreq.
constexpr int kReqOk = 0;
constexpr int kReqFailed = 1;        // out of memory, arguments too long, console not ready
constexpr int kReqNoName = 16;
constexpr int kReqNotActive = 32;
constexpr int kReqUnknownName = 64;
constexpr int kReqAgentLost = 128;

// Longest result text, in bytes (the result buffer holds it and a NUL).
constexpr std::size_t kResultCap = 10240000;

// The result text of one call. It may point into the call's answer buffer,
// so it lives as long as this object and the object stays on one thread.
class RequestResult {
 public:
  std::string_view text() const { return view_; }

  // Copies text (cut at kResultCap - 1 bytes).
  void set(std::string_view text);
  // Takes text without copying; it must live as long as this object.
  void set_view(std::string_view text) { view_ = text.substr(0, kResultCap - 1); }
  // Takes the text built into own() as the result.
  void use_own() { set_view(own_); }
  std::string& own() { return own_; }

  // The answer buffer of the call, mapped on first use; null when it cannot
  // be obtained.
  AnswerLease* lease();

 private:
  std::string own_;
  std::string_view view_;
  std::optional<AnswerLease> lease_;
};

// The whole request. Writes the error line "YOL Cons Err Processing
// Request: <code> <text>" for every failure. Running out of memory gives
// code 1 and "Unable to allocate memory".
int yolreq(const RequestArgs& args, RequestResult* result);

// Writes the error line for code and the result text (control bytes of
// agent text shown as '.').
void print_error_line(int code, std::string_view text);

}  // namespace velmira::dispatch
