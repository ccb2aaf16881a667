// The charts' own thin lines against libgd's on the same input: any
// pixel that differs stops the run.
//
// Input: width, height (one byte each, 1..80), a flags byte (bit 0: set an
// anti-aliasing colour, taken from the next three bytes), three colour
// bytes, then records of 7 bytes per line: x1, y1, x2, y2 (signed, around
// the image, so that some ends lie outside), a kind byte (bit 0: soft
// edge; bit 1: palette segment; bit 3: compare the palette images at once)
// and two bytes that pick the colour.
//
// Plain lines and soft edges go to a true-colour image both ways (own and
// gdImageLine). Palette segments go to a palette image through
// PaletteSoftEdge and, as the line chart draws them otherwise, as a soft
// edge and a plain line to a true-colour image: both must show the same
// colours, also after a segment the palette image refused (and took back),
// after which palette segments end.
#include <gd.h>

#include <cstddef>
#include <cstdint>

#include "velmira/charts/chart_output.h"
#include "velmira/charts/pixel_lines.h"

using namespace velmira;

namespace {

constexpr int kColours[] = {0xFFFFFF, 0x000000, 0x3366CC, 0xDC3912, 0xFF9900, 0x109618,
                            0xE0E0E0, 0x7F7F7F, 0x606060, 0x808080, 0x010101, 0xFEFEFE};
constexpr int kColourCount = sizeof kColours / sizeof kColours[0];

int rgb_at(gdImagePtr im, int x, int y) { return gdImageGetTrueColorPixel(im, x, y) & 0xFFFFFF; }

bool same_pixels(gdImagePtr a, gdImagePtr b) {
  for (int y = 0; y < gdImageSY(a); ++y) {
    for (int x = 0; x < gdImageSX(a); ++x) {
      if (rgb_at(a, x, y) != rgb_at(b, x, y)) return false;
    }
  }
  return true;
}

struct Images {
  gdImagePtr ours, theirs, palette, palette_ref;
  ~Images() {
    for (gdImagePtr im : {ours, theirs, palette, palette_ref}) {
      if (im != nullptr) gdImageDestroy(im);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const int w = 1 + data[0] % 80;
  const int h = 1 + data[1] % 80;
  const bool set_aa = (data[2] & 1) != 0;
  const int aa = data[3] << 16 | data[4] << 8 | data[5];
  Images im{gdImageCreateTrueColor(w, h), gdImageCreateTrueColor(w, h), gdImageCreate(w, h),
            gdImageCreateTrueColor(w, h)};
  if (im.ours == nullptr || im.theirs == nullptr || im.palette == nullptr || im.palette_ref == nullptr) {
    return 0;
  }
  charts::fill_image(im.ours, 0xFFFFFF);
  charts::fill_image(im.theirs, 0xFFFFFF);
  charts::fill_image(im.palette_ref, 0xFFFFFF);
  if (set_aa) {
    gdImageSetAntiAliased(im.ours, aa);
    gdImageSetAntiAliased(im.theirs, aa);
  }
  // The palette image starts as a chart's does: its own colours, the
  // first one the white background.
  int index[kColourCount];
  for (int i = 0; i < kColourCount; ++i) {
    index[i] = gdImageColorAllocate(im.palette, kColours[i] >> 16, (kColours[i] >> 8) & 0xFF,
                                    kColours[i] & 0xFF);
  }
  charts::PaletteSoftEdge edge(im.palette);
  bool palette_done = false;

  for (std::size_t p = 6; p + 7 <= size; p += 7) {
    const int x1 = static_cast<std::int8_t>(data[p]) % (w + 8);
    const int y1 = static_cast<std::int8_t>(data[p + 1]) % (h + 8);
    const int x2 = static_cast<std::int8_t>(data[p + 2]) % (w + 8);
    const int y2 = static_cast<std::int8_t>(data[p + 3]) % (h + 8);
    const int kind = data[p + 4];
    const int pick = data[p + 5] % kColourCount;
    const int colour = (kind & 4) != 0 ? (data[p + 5] << 8 | data[p + 6]) * 0x101 & 0xFFFFFF : kColours[pick];
    if ((kind & 2) != 0) {
      if (palette_done) continue;
      if (edge.segment(x1, y1, x2, y2, index[pick])) {
        charts::soft_edge(im.palette_ref, x1, y1, x2, y2);
        charts::plain_line(im.palette_ref, x1, y1, x2, y2, kColours[pick]);
      } else {
        palette_done = true;  // taken back: the image must be as before
      }
      // Vertical segments wait in the column until flushed; kind bit 3
      // compares now, else the next other segment or the end does.
      if ((kind & 8) != 0 || palette_done) {
        edge.flush();
        if (!same_pixels(im.palette, im.palette_ref)) __builtin_trap();
      }
    } else if ((kind & 1) != 0) {
      charts::soft_edge(im.ours, x1, y1, x2, y2);
      gdImageLine(im.theirs, x1, y1, x2, y2, gdAntiAliased);
    } else {
      charts::plain_line(im.ours, x1, y1, x2, y2, colour);
      gdImageLine(im.theirs, x1, y1, x2, y2, colour);
    }
    if (!same_pixels(im.ours, im.theirs)) __builtin_trap();
  }
  edge.flush();
  if (!same_pixels(im.palette, im.palette_ref)) __builtin_trap();
  return 0;
}
