// The answer buffer of a request: room for the largest answer (the Java
// request capacity of get_info) with a little headroom in front, so that
// the envelope can be written right before the answer without copying it.
//
// A call must not pay for the size: each thread keeps one buffer, mapped
// on first use and reused by its later calls; only the pages an answer
// touches become resident. Pages beyond kRetainedBytes stay resident while
// the thread keeps receiving large answers and are handed back after
// kTrimAfterSmallCalls calls in a row that did not need them. A nested call
// on the same thread (a Java callback that sends a request) gets a buffer
// of its own.
#pragma once

#include <cstddef>

namespace velmira::dispatch {

constexpr std::size_t kAnswerHeadroom = 64;
// Resident bytes a thread keeps between calls.
constexpr std::size_t kRetainedBytes = 1 << 20;
constexpr int kTrimAfterSmallCalls = 8;

class AnswerLease {
 public:
  AnswerLease();
  ~AnswerLease();
  AnswerLease(const AnswerLease&) = delete;
  AnswerLease& operator=(const AnswerLease&) = delete;

  // False when the buffer could not be mapped (errno is set).
  bool ok() const { return base_ != nullptr; }
  // The answer area: kJavaRequestCapacity bytes; kAnswerHeadroom bytes in
  // front of it belong to the lease as well.
  char* area() const { return base_ + kAnswerHeadroom; }
  // Tells the lease how many bytes of the area have been written, so that
  // it can hand back what lies beyond kRetainedBytes.
  void note_used(std::size_t bytes);

 private:
  char* base_ = nullptr;
  bool own_ = false;   // a nested call's buffer, unmapped at the end
  std::size_t used_ = 0;
};

}  // namespace velmira::dispatch
