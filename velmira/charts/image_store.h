// The image store: 512 slots of PNG bytes shared by every chart request,
// filled round-robin by store mode and read by yolimg.getimage.
//
// Locking: image_lock (a spin lock word, 0 = free) guards curimgid and every
// ImageSlot. It is held only to choose an id and swap a slot's bytes, to
// empty the slots, and while getimage copies a slot out, so that a reader
// never sees bytes being released. Any thread may call every function here.
// The lock is a plain atomic word, which clang's thread-safety analysis
// cannot name as a capability, so these fields carry no annotation.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmira::charts {

constexpr int kImageSlots = 512;

struct ImageSlot {
  void* png = nullptr;     // PNG bytes, owned by the store (std::free); null when empty
  std::int32_t count = 0;  // byte count; 0 while the slot was never filled
};

extern ImageSlot imgbuf[kImageSlots];  // guarded by image_lock
extern int curimgid;                   // id of the next stored image; guarded by image_lock
extern std::atomic<int> image_lock;    // spin lock word taken with xchg; 0 = free

// Holds image_lock for its lifetime: spins on the exchange, yielding the
// processor with a zero-length sleep after every failed attempt.
class ImageLockHold {
 public:
  ImageLockHold();
  ~ImageLockHold();
  ImageLockHold(const ImageLockHold&) = delete;
  ImageLockHold& operator=(const ImageLockHold&) = delete;
};

// Releases every slot's bytes and sets its pointer to null. Counts stay,
// so that an id issued before answers "Image Expired"; curimgid stays.
// Called by the listener start-up, before it binds its port.
void initimgbuf();

// Takes the PNG bytes png (count bytes, allocated with malloc) into the next
// slot and answers its id (0..511). The slot's previous bytes are released.
int store_image(void* png, int count);

// Receives a stored image's bytes while image_lock is held; must not take
// image_lock or store an image.
using ImageSink = void (*)(void* ctx, const unsigned char* bytes, int count);

// For id: "Invalid Image ID\n" when outside 0..511, "Zero size image\n"
// for a slot never filled, "Image Expired\n" for an emptied one (each
// reported, and false answered); otherwise calls sink with the slot's bytes
// and answers true. The slot keeps its image.
bool getimage(int id, ImageSink sink, void* ctx);

}  // namespace velmira::charts
