// Reconnect pauses.
#include "agent/backoff.h"

namespace agent {

int Backoff::next_ms(int retry_seconds) {
  const long long cap = static_cast<long long>(retry_seconds) * 1000;
  long long pause = kFirstPauseMs;
  for (int i = 0; i < step_ && pause < cap; ++i) pause *= 2;
  if (pause > cap) pause = cap;
  if (step_ < 30) ++step_;
  // xorshift64: only spread matters here.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  const long long half = pause / 2;
  return static_cast<int>(half + static_cast<long long>(state_ % static_cast<std::uint64_t>(half + 1)));
}

}  // namespace agent
