// Per-thread answer buffers.
#include "velmira/dispatch/work_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "velmira/channel/protocol.h"

namespace velmira::dispatch {
namespace {

// Lends a request the thread's own mapping when it is free, or a separate one when an outer call
// already uses it. The constructor marks the thread's buffer as taken, note_used keeps the highest
// byte count, and the destructor decides from that count whether pages go back. The state is
// thread_local and has no lock, so a lease must end on the thread that made it.
constexpr std::size_t kMapBytes = kAnswerHeadroom + kJavaRequestCapacity;

char* map_buffer() {
  void* p = ::mmap(nullptr, kMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

struct ThreadBuffer {
  char* base = nullptr;
  bool in_use = false;
  std::size_t resident = 0;  // bytes of the area touched since the last trim
  int small_calls = 0;       // calls in a row that stayed within kRetainedBytes
  ~ThreadBuffer() {
    if (base != nullptr) ::munmap(base, kMapBytes);
  }
};

thread_local ThreadBuffer thread_buffer;

}  // namespace

AnswerLease::AnswerLease() {
  ThreadBuffer& tb = thread_buffer;
  if (!tb.in_use) {
    if (tb.base == nullptr) tb.base = map_buffer();
    if (tb.base != nullptr) {
      tb.in_use = true;
      base_ = tb.base;
    }
    return;
  }
  base_ = map_buffer();
  own_ = base_ != nullptr;
}

AnswerLease::~AnswerLease() {
  if (base_ == nullptr) return;
  if (own_) {
    ::munmap(base_, kMapBytes);
    return;
  }
  ThreadBuffer& tb = thread_buffer;
  tb.resident = std::max(tb.resident, used_);
  if (used_ > kRetainedBytes) {
    tb.small_calls = 0;
  } else if (tb.resident > kRetainedBytes && ++tb.small_calls >= kTrimAfterSmallCalls) {
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so the kept part is rounded up: with 4,096-byte pages,
    // 64 + 1,048,576 bytes become 1,052,672.
    std::size_t keep = (kAnswerHeadroom + kRetainedBytes + page - 1) / page * page;
    ::madvise(base_ + keep, kMapBytes - keep, MADV_DONTNEED);
    tb.resident = kRetainedBytes;
    tb.small_calls = 0;
  }
  tb.in_use = false;
}

void AnswerLease::note_used(std::size_t bytes) { used_ = std::max(used_, bytes); }

}  // namespace velmira::dispatch
