// One-pixel lines written straight into the rows of a true-colour libgd
// image, pixel for pixel what gdImageLine draws at thickness 1 with a plain
// colour and with gdAntiAliased (the soft edge, in the image's anti-aliasing
// colour). The chart routines draw their thin lines with these; libgd keeps
// everything else (text, fills, brushes, 3-D shapes).
//
// Lines are clipped to the clipping rectangle as libgd clips them. A line
// whose clipped ends still lie outside, an image that is not true colour,
// a thickness other than 1 or a colour that is not opaque goes to
// gdImageLine itself, so the result never differs.
// plain_line draws on palette images too (colour is then an index).
//
// Thread-safe for different images; one image is drawn by one thread.
#pragma once

#include <gd.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmira::charts {

// The line (x1, y1)-(x2, y2), both ends included, in colour (a true-colour
// value as libgd allocates it).
void plain_line(gdImagePtr im, int x1, int y1, int x2, int y2, int colour);

// The soft edge of that line: the pixel on the line and the one below it
// (right of it on steep lines) blended with im->AA_color by the distance
// to the exact line.
void soft_edge(gdImagePtr im, int x1, int y1, int x2, int y2);

// The soft edge of "line" charts on a palette image, pixel for pixel as
// soft_edge draws it on a true-colour image whose anti-aliasing colour is
// that of a fresh image (opaque black, which is also the colour left
// unblended). Each blend's colour is found in the palette or added to it;
// when the palette is full, the entries no pixel shows any more go back.
// One object per image, used by the thread that made it, one at a time on
// each thread (they share the thread's cache).
class PaletteSoftEdge {
 public:
  explicit PaletteSoftEdge(gdImagePtr im);

  // The soft edge of (x1, y1)-(x2, y2) and then the line itself in
  // palette entry colour, as soft_edge and plain_line draw them on the
  // true-colour image. False, with the image as it was, when the segment
  // cannot be drawn that way here: its blends need more colours than the
  // palette has room for, or a clipped end still lies outside the image.
  // The chart then goes on on a true-colour image of the same pixels.
  //
  // A vertical segment inside the image in one of the chart's own colours
  // (most of a dense chart) is only its pixels: those of one column are
  // kept and painted together, the last one first, each pixel once, when
  // the column ends, before any other segment and at flush().
  bool segment(int x1, int y1, int x2, int y2, int colour) {
    if (x1 == x2 && colour >= 0 && colour < fixed_ && im_->thick == 1 && x1 >= im_->cx1 && x1 <= im_->cx2) {
      const int lo = y1 < y2 ? y1 : y2;
      const int hi = y1 < y2 ? y2 : y1;
      if (lo >= im_->cy1 && hi <= im_->cy2) {
        if (x1 != column_x_) flush();
        column_x_ = x1;
        column_.push_back({lo, hi, colour});
        return true;
      }
    }
    flush();
    return any_segment(x1, y1, x2, y2, colour);
  }

  // Paints the vertical segments kept so far. Call before anything else
  // draws on the image (text) and when the chart's segments are done.
  void flush() {
    if (!column_.empty()) paint_column();
  }

 private:
  struct ColumnRun {
    int lo, hi, colour;
  };
  void paint_column();
  bool any_segment(int x1, int y1, int x2, int y2, int colour);

  static constexpr int kEdgeColour = 0x000000;
  // A cache entry: kKnown, the blended index (bits 0-7), its generation
  // (bits 8-18) and the generation of the pixel's index (bits 19-29); it
  // holds while both entries are still the colours they were.
  static constexpr std::uint32_t kKnown = 1u << 31;
  static constexpr std::uint32_t kGenerationMask = 0x7FF;

  // False when the blend needs a colour the palette has no room for.
  bool blend(int x, int y, int t);
  // Writes entry c to pixel p, keeping the counts of pixels per entry.
  void set(unsigned char& p, unsigned char c);
  // set, noted in undo_.
  void change(unsigned char& p, unsigned char c);
  // Index of the opaque colour rgb, added when missing; -1 when the
  // palette is full of colours still in the image.
  int colour_of(int rgb);
  int find(int rgb);
  bool holds(int i, int rgb) const;
  void count_pixels();
  // Gives entry i back to the palette.
  void release(int i);
  // Gives back the entries added here that no pixel shows any more, by
  // the counts, except those the current segment may put back; false when
  // there is none.
  bool release_unused();

  gdImagePtr im_;
  int fixed_;                         // entries allocated before: the chart's own colours
  int count_[gdMaxColors] = {};       // pixels of each entry added here (the chart's own: not kept)
  std::uint16_t generation_[gdMaxColors] = {};  // bumped when an entry is given back
  static constexpr std::size_t kCacheEntries = 256 * 256;
  std::uint32_t* cache_;              // [pixel index][weight]: blend, see kKnown; the thread's
  std::uint8_t hint_[1024] = {};      // by hash of 0xRRGGBB: an index that may hold it
  std::vector<int> cover_;            // the line's minor coordinate per step
  // The current segment's changes (pixel, entry it had), and the entries
  // they had, which stay allocated until the segment is done.
  std::vector<std::pair<unsigned char*, unsigned char>> undo_;
  bool pinned_[gdMaxColors] = {};
  // The vertical segments kept for column column_x_, in drawing order, and
  // a bit per image row: painted in this column already.
  int column_x_ = -1;
  std::vector<ColumnRun> column_;
  std::vector<std::uint64_t> painted_;
};

// Process-wide switch for the pixel-identity tests and the benchmarks:
// while on, plain_line and soft_edge hand every line to gdImageLine and
// the charts draw on true-colour images only. Off by default. An atomic
// flag of this unit, no lock: set it while no chart is being drawn.
void set_gd_lines(bool on);
bool gd_lines();

}  // namespace velmira::charts
