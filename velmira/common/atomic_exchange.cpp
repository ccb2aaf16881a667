// The atomic exchange primitive.
#include "velmira/common/atomic_exchange.h"

namespace velmira {

int xchg(int value, std::atomic<int>* word) {
  return word->exchange(value, std::memory_order_seq_cst);
}

void xchg_release(std::atomic<int>* word) { word->store(0, std::memory_order_seq_cst); }

}  // namespace velmira
