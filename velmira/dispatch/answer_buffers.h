// The answer buffer of a request: room for the largest answer (the Java
// request capacity of get_info) with a little headroom in front, so that
// the envelope can be written right before the answer without copying it.
//
// A call must not pay for the size, and an idle thread must not hold the
// memory of its last large answer. Buffers belong to the process, not to a
// thread: a call leases one and returns it when the lease ends. Up to
// yolwarmbuffers returned buffers stay warm (all their pages resident), so
// that that many large answers at once cost no page faults. A returned
// buffer beyond them keeps only kSpareBytes resident and hands the rest of
// its pages back at once; up to kMaxSpareBuffers such spares stay mapped
// for small calls, any further buffer is unmapped. Only the pages an answer
// touches ever become resident. A nested call on the same thread (a Java
// callback that sends a request) leases a buffer of its own.
#pragma once

#include <cstddef>

namespace velmira::dispatch {

constexpr std::size_t kAnswerHeadroom = 64;
// Resident bytes a spare buffer keeps: room for the small answers.
constexpr std::size_t kSpareBytes = 64 * 1024;
constexpr std::size_t kMaxSpareBuffers = 32;

struct AnswerBuffer;

class AnswerLease {
 public:
  AnswerLease();
  ~AnswerLease();
  AnswerLease(const AnswerLease&) = delete;
  AnswerLease& operator=(const AnswerLease&) = delete;

  // False when the buffer could not be mapped (errno is set).
  bool ok() const { return buf_ != nullptr; }
  // The answer area: kJavaRequestCapacity bytes; kAnswerHeadroom bytes in
  // front of it belong to the lease as well.
  char* area() const;
  // Tells the lease how many bytes of the area have been written, so that
  // it knows which pages the answer made resident.
  void note_used(std::size_t bytes);

 private:
  AnswerBuffer* buf_ = nullptr;
  std::size_t used_ = 0;
  bool noted_ = false;
};

// Unmaps every buffer no call holds. For tests and for a console that wants
// the warm buffers' memory back; later calls map buffers again.
void drop_idle_answer_buffers();

}  // namespace velmira::dispatch
