// Cancel and bounded join.
#include "dorvat/cancel_join.h"

#include <ctime>

namespace dorvat {

// Converts seconds into the absolute wall-clock deadline that pthread_timedjoin_np expects; any
// join error, not just a time-out, leads to the detach.
bool cancel_and_join(pthread_t thread, int seconds) {
  pthread_cancel(thread);
  timespec limit{};
  clock_gettime(CLOCK_REALTIME, &limit);
  limit.tv_sec += seconds;
  if (pthread_timedjoin_np(thread, nullptr, &limit) == 0) return true;
  pthread_detach(thread);
  return false;
}

}  // namespace dorvat
