// The pause before the agent connects again after a lost link: it starts
// at kFirstPauseMs and doubles with every failed attempt up to the
// reconnect wait (the "yolretry" setting, seconds), and each pause is
// drawn from its upper half at random, so agents that lost one console
// together do not all return at the same moment.
//
// One Backoff belongs to the link thread.
#pragma once

#include <cstdint>

namespace agent {

constexpr int kFirstPauseMs = 500;

class Backoff {
 public:
  explicit Backoff(std::uint64_t seed) : state_(seed | 1) {}
  // The next pause in milliseconds for a cap of retry_seconds (> 0).
  int next_ms(int retry_seconds);
  // After a link that registered: the next pause starts small again.
  void reset() { step_ = 0; }

 private:
  std::uint64_t state_;
  int step_ = 0;
};

}  // namespace agent
