// Resets the per-start caches of other subsystems.
#include "velmira/link/reset_listener_caches.h"

#include "velmira/charts/image_store.h"
#include "velmira/xtier/xcache.h"

namespace velmira {

void reset_listener_caches() {
  initimgbuf();
  xtier::init_cache();
}

}  // namespace velmira
