// The image store: round-robin ids, getimage's refusals, emptying by
// initimgbuf, and slots refilled while other threads read them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "chart_test_util.h"
#include "velmira/charts/image_store.h"

namespace velmira::testing {
namespace {

int legend_id(int width) {
  Drawn d = draw(args("legend", width, 1, 1, "00FF00|"), {std::string("")});
  return std::stoi(d.result);
}

TEST(ImageStore, IdsGoRoundAndTheOldIdFetchesTheNewerImage) {
  const int first = legend_id(3);
  for (int i = 1; i < charts::kImageSlots; ++i) EXPECT_EQ(legend_id(4), (first + i) % charts::kImageSlots);
  EXPECT_EQ(legend_id(5), first);  // the 513th image takes the first id again
  Image im = fetch(first);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(gdImageSX(im.get()), 5);
  ASSERT_NE(fetch(first), nullptr);  // the slot keeps its image
}

TEST(ImageStore, GetimageRefusesBadNeverUsedAndEmptiedSlots) {
  struct Case {
    int id;
    const char* message;
  } cases[] = {{-1, "Invalid Image ID\n"}, {512, "Invalid Image ID\n"}};
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetch(c.id), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }

  // A slot never filled: in a fresh store, the one after the next id.
  int next;
  {
    charts::ImageLockHold hold;
    next = charts::curimgid;
  }
  const int unused = (next + 5) % charts::kImageSlots;
  if (charts::imgbuf[unused].count == 0) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetch(unused), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zero size image\n");
  }

  // The listener's restart empties every slot; an id issued before expires.
  const int id = legend_id(8);
  ASSERT_NE(fetch(id), nullptr);
  charts::initimgbuf();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(fetch(id), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Image Expired\n");
  // The store works on after the reset.
  const int after = legend_id(9);
  EXPECT_EQ(after, (id + 1) % charts::kImageSlots);
  ASSERT_NE(fetch(after), nullptr);
}

// Writers refill slots while readers copy them; every copy must decode
// (a ThreadSanitizer build also checks the locking).
TEST(ImageStore, ReadersNeverSeeASlotBeingRefilled) {
  for (int i = 0; i < charts::kImageSlots; ++i) legend_id(10);  // every slot filled
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 100; ++i) legend_id(10 + w);
    });
  }
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        for (int id = 0; id < 16; ++id) {
          std::vector<unsigned char> png;
          auto keep = [](void* ctx, const unsigned char* b, int n) {
            static_cast<std::vector<unsigned char>*>(ctx)->assign(b, b + n);
          };
          if (!charts::getimage(id, keep, &png)) {
            bad.fetch_add(1);
            continue;
          }
          Image im(gdImageCreateFromPngPtr(static_cast<int>(png.size()), png.data()));
          if (im == nullptr) bad.fetch_add(1);
        }
      }
    });
  }
  for (int w = 0; w < 4; ++w) threads[w].join();
  stop.store(true);
  for (std::size_t t = 4; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace velmira::testing
