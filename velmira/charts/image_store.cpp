// The image store and its spin lock.
#include "velmira/charts/image_store.h"

#include "base/platform.h"

#include <cstdlib>

#include "velmira/common/atomic_exchange.h"
#include "velmira/common/console_messages.h"

namespace velmira::charts {

// Keeps PNG buffers in a ring of slots that threads share under one spin lock. store_image fills
// the slot at curimgid and moves that cursor on, so a later image in the same slot answers to the
// same id. Replaced buffers are taken out under the lock and freed after it is dropped, which
// keeps other threads' spinning short.
ImageSlot imgbuf[kImageSlots];
int curimgid = 0;
std::atomic<int> image_lock{0};

ImageLockHold::ImageLockHold() {
  while (xchg(1, &image_lock) != 0) platform::yield_cpu();
}

ImageLockHold::~ImageLockHold() { xchg_release(&image_lock); }

void initimgbuf() {
  void* released[kImageSlots];
  {
    ImageLockHold hold;
    for (int i = 0; i < kImageSlots; ++i) {
      released[i] = imgbuf[i].png;
      imgbuf[i].png = nullptr;
    }
  }
  for (void* p : released) {
    std::free(p);
  }
}

int store_image(void* png, int count) {
  void* old;
  int id;
  {
    ImageLockHold hold;
    id = curimgid;
    // After id 511 the cursor wraps to 0.
    curimgid = id + 1 == kImageSlots ? 0 : id + 1;
    old = imgbuf[id].png;
    imgbuf[id].png = png;
    imgbuf[id].count = count;
  }
  std::free(old);
  return id;
}

bool getimage(int id, ImageSink sink, void* ctx) {
  if (id < 0 || id >= kImageSlots) {
    cons_msg("Invalid Image ID\n");
    return false;
  }
  // The message is only chosen under the lock and reported later, so console output never holds up
  // other threads.
  const char* failure = nullptr;
  {
    ImageLockHold hold;
    const ImageSlot& slot = imgbuf[id];
    if (slot.count == 0) {
      failure = "Zero size image\n";
    } else if (slot.png == nullptr) {
      failure = "Image Expired\n";
    } else {
      sink(ctx, static_cast<const unsigned char*>(slot.png), slot.count);
    }
  }
  if (failure != nullptr) {
    cons_msg("%s", failure);
    return false;
  }
  return true;
}

}  // namespace velmira::charts
