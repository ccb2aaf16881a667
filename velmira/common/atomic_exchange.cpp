// The atomic exchange primitive.
#include "velmira/common/atomic_exchange.h"

#include <atomic>

namespace velmira {

int xchg(int value, volatile int* word) {
  return std::atomic_ref<int>(*const_cast<int*>(word)).exchange(value, std::memory_order_seq_cst);
}

void xchg_release(volatile int* word) {
  std::atomic_ref<int>(*const_cast<int*>(word)).store(0, std::memory_order_seq_cst);
}

}  // namespace velmira
