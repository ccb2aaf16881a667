// Process-wide answer buffers.
#include "velmira/dispatch/answer_buffers.h"

#include <algorithm>
#include <cerrno>
#include "base/mutex.h"
#include <new>
#include <vector>

#include "velmira/channel/protocol.h"
#include "base/platform.h"
#include "velmira/settings/settings.h"

namespace velmira::dispatch {

struct AnswerBuffer {
  char* base = nullptr;
  std::size_t resident = 0;  // bytes from base that may be resident
};

namespace {

constexpr std::size_t kMapBytes = kAnswerHeadroom + channel::kJavaRequestCapacity;

std::size_t page_size() {
  static const std::size_t page = platform::page_size();
  return page;
}

// Bytes from the start of a spare buffer that stay resident.
std::size_t spare_keep() {
  const std::size_t page = page_size();
  return (kAnswerHeadroom + kSpareBytes + page - 1) / page * page;
}

// The returned buffers. Guarded by pool_lock; a leased buffer belongs to its
// lease alone.
struct Pool {
  Pool() { spare.reserve(kMaxSpareBuffers); }
  std::vector<AnswerBuffer*> warm;   // at most yolwarmbuffers
  std::vector<AnswerBuffer*> spare;  // resident at most spare_keep() bytes each
};

Mutex pool_lock;
// Never destroyed: a call may still end while the process exits.
Pool& pool GUARDED_BY(pool_lock) = *new Pool;

// Each buffer sits between two inaccessible guard pages: a run past either
// end faults instead of reaching other memory, and the buffer is a mapping
// of its own (neighbouring anonymous mappings would otherwise merge with it).
std::size_t guard_bytes() { return platform::page_size(); }

AnswerBuffer* map_buffer() {
  const std::size_t guard = guard_bytes();
  char* base = static_cast<char*>(platform::map_guarded(kMapBytes, guard));
  if (base == nullptr) return nullptr;
  AnswerBuffer* b = new (std::nothrow) AnswerBuffer;
  if (b == nullptr) {
    platform::unmap_guarded(base, kMapBytes, guard);
    errno = ENOMEM;
    return nullptr;
  }
  b->base = base;
  return b;
}

void unmap_buffer(AnswerBuffer* b) {
  const std::size_t guard = guard_bytes();
  platform::unmap_guarded(b->base, kMapBytes, guard);
  delete b;
}

// Hands back the pages of b beyond what a spare keeps.
void trim_to_spare(AnswerBuffer* b) {
  if (b->resident <= spare_keep()) return;
  platform::discard_pages(b->base + spare_keep(), kMapBytes - spare_keep());
  b->resident = spare_keep();
}

std::size_t warm_limit() { return static_cast<std::size_t>(std::max(0, settings::yolwarmbuffers.load())); }

AnswerBuffer* acquire() {
  {
    MutexLock hold(pool_lock);
    for (std::vector<AnswerBuffer*>* list : {&pool.warm, &pool.spare}) {
      if (!list->empty()) {
        AnswerBuffer* b = list->back();
        list->pop_back();
        return b;
      }
    }
  }
  return map_buffer();
}

// Returns b to the pool. Pages are handed back outside the lock, on a
// buffer no list holds; only a large answer beyond the warm buffers pays
// for it.
void release(AnswerBuffer* b) {
  const std::size_t limit = warm_limit();
  // Warm buffers beyond a lowered limit, a few per call, and b when no list
  // takes it; a fixed array, since a lease's end must not fail.
  constexpr int kUnmapPerCall = 8;
  AnswerBuffer* unmap[kUnmapPerCall + 1];
  int unmaps = 0;
  {
    MutexLock hold(pool_lock);
    while (pool.warm.size() > limit && unmaps < kUnmapPerCall) {
      unmap[unmaps++] = pool.warm.back();
      pool.warm.pop_back();
    }
    if (pool.warm.size() < limit) {
      try {
        pool.warm.push_back(b);
        b = nullptr;
      } catch (const std::bad_alloc&) {
        // Goes on as a spare.
      }
    } else if (b->resident > spare_keep()) {
      // The warm buffers are the ones with many resident pages: b takes the
      // place of a warm one that holds few.
      for (AnswerBuffer*& w : pool.warm) {
        if (w->resident <= spare_keep()) {
          std::swap(w, b);
          break;
        }
      }
    }
  }
  if (b != nullptr) {
    trim_to_spare(b);
    MutexLock hold(pool_lock);
    if (pool.spare.size() < kMaxSpareBuffers) {
      pool.spare.push_back(b);
    } else {
      unmap[unmaps++] = b;
    }
  }
  for (int i = 0; i < unmaps; ++i) unmap_buffer(unmap[i]);
}

}  // namespace

AnswerLease::AnswerLease() : buf_(acquire()) {}

AnswerLease::~AnswerLease() {
  if (buf_ == nullptr) return;
  // A call that never said how much it wrote may have filled the area.
  const std::size_t touched = noted_ ? std::min(kMapBytes, kAnswerHeadroom + used_ + 1) : kMapBytes;
  buf_->resident = std::max(buf_->resident, touched);
  release(buf_);
}

char* AnswerLease::area() const { return buf_->base + kAnswerHeadroom; }

void AnswerLease::note_used(std::size_t bytes) {
  used_ = std::max(used_, bytes);
  noted_ = true;
}

void drop_idle_answer_buffers() {
  Pool idle;
  {
    MutexLock hold(pool_lock);
    std::swap(idle, pool);
  }
  for (std::vector<AnswerBuffer*>* list : {&idle.warm, &idle.spare}) {
    for (AnswerBuffer* b : *list) unmap_buffer(b);
  }
}

}  // namespace velmira::dispatch
