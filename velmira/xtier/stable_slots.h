// StableSlots<T>: a growable array whose elements never move, indexed by
// number, that threads may read while its one writer grows it. Elements
// live in chunks of 2^kChunkShift; a fixed directory of blocks of chunk
// pointers finds them, so that growing allocates one chunk (and now and
// then one block) and publishes it, and never copies or frees what a
// reader may hold.
//
// Thread-safety: grow and clear are the writer's (callers serialize them;
// clear only when no reader is inside). at() may run on any thread for an
// element below a count the writer published after growing, which makes
// the chunk visible to that reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace velmira::xtier {

template <typename T, unsigned kChunkShift>
class StableSlots {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkShift;
  static constexpr unsigned kBlockShift = 10;
  static constexpr std::size_t kBlockChunks = std::size_t{1} << kBlockShift;
  // Up to 2^31 elements whatever the chunk size.
  static constexpr std::size_t kBlocks =
      (std::size_t{1} << 31) >> (kChunkShift + kBlockShift) == 0
          ? 1
          : (std::size_t{1} << 31) >> (kChunkShift + kBlockShift);

  StableSlots() = default;
  StableSlots(const StableSlots&) = delete;
  StableSlots& operator=(const StableSlots&) = delete;
  ~StableSlots() { clear(); }

  T& at(std::size_t i) {
    Block* b = blocks_[i >> (kChunkShift + kBlockShift)].load(std::memory_order_acquire);
    T* c = b->chunk[(i >> kChunkShift) & (kBlockChunks - 1)].load(std::memory_order_acquire);
    return c[i & (kChunk - 1)];
  }
  const T& at(std::size_t i) const { return const_cast<StableSlots*>(this)->at(i); }

  // Elements the chunks hold.
  std::size_t size() const { return chunks_ * kChunk; }

  // Adds one chunk of default-constructed elements and returns the number
  // of its first; throws std::bad_alloc (and changes nothing) without the
  // memory, or at the directory's end.
  std::size_t grow() {
    std::size_t n = chunks_;
    std::size_t bi = n >> kBlockShift;
    if (bi >= kBlocks) throw std::bad_alloc();
    std::unique_ptr<T[]> chunk(new T[kChunk]);
    Block* b = blocks_[bi].load(std::memory_order_relaxed);
    if (b == nullptr) {
      b = new Block();
      blocks_[bi].store(b, std::memory_order_release);
    }
    b->chunk[n & (kBlockChunks - 1)].store(chunk.release(), std::memory_order_release);
    ++chunks_;
    return n * kChunk;
  }

  // Frees every chunk.
  void clear() {
    for (std::size_t n = 0; n < chunks_; ++n) {
      Block* b = blocks_[n >> kBlockShift].load(std::memory_order_relaxed);
      delete[] b->chunk[n & (kBlockChunks - 1)].exchange(nullptr, std::memory_order_relaxed);
    }
    for (auto& b : blocks_) delete b.exchange(nullptr, std::memory_order_relaxed);
    chunks_ = 0;
  }

 private:
  struct Block {
    std::atomic<T*> chunk[kBlockChunks] = {};
  };
  std::atomic<Block*> blocks_[kBlocks] = {};
  std::size_t chunks_ = 0;  // the writer's
};

}  // namespace velmira::xtier
