// Resets the per-start caches of other subsystems.
#include "velmira/link/reset_listener_caches.h"

namespace velmira {

void reset_listener_caches() {}

}  // namespace velmira
