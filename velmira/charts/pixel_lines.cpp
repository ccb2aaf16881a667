// One-pixel lines and their soft edge in a true-colour image's rows.
//
// Both follow libgd's integer arithmetic step by step: the plain line is a
// Bresenham walk along the major axis from the end with the smaller
// coordinate; the soft edge steps a 16.16 fraction along the major axis and
// blends the pixel on the line and its neighbour with weights from the
// fraction's upper octet. Only the per-pixel calls, the bounds checks
// inside the image and the angle that libgd computes for thicker lines are
// left out.
#include "velmira/charts/pixel_lines.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>
#include <cstdint>

namespace velmira::charts {

namespace {

std::atomic<bool> g_gd_lines{false};

bool inside_clip(const gdImage* im, int x, int y) {
  return x >= im->cx1 && x <= im->cx2 && y >= im->cy1 && y <= im->cy2;
}

// libgd's clipping of a line along one axis (x, or y with the roles
// swapped) to mindim..maxdim, in its arithmetic: false when the line
// misses the range.
bool clip_1d(int* x0, int* y0, int* x1, int* y1, int mindim, int maxdim) {
  double m;
  if (*x0 < mindim) {
    if (*x1 < mindim) return false;
    m = (*y1 - *y0) / static_cast<double>(*x1 - *x0);
    *y0 -= static_cast<int>(m * (*x0 - mindim));
    *x0 = mindim;
    if (*x1 > maxdim) {
      // Added in floating point, then truncated: unlike the other ends.
      *y1 = static_cast<int>(*y1 + m * (maxdim - *x1));
      *x1 = maxdim;
    }
    return true;
  }
  if (*x0 > maxdim) {
    if (*x1 > maxdim) return false;
    m = (*y1 - *y0) / static_cast<double>(*x1 - *x0);
    *y0 += static_cast<int>(m * (maxdim - *x0));
    *x0 = maxdim;
    if (*x1 < mindim) {
      *y1 -= static_cast<int>(m * (*x1 - mindim));
      *x1 = mindim;
    }
    return true;
  }
  if (*x1 > maxdim) {
    m = (*y1 - *y0) / static_cast<double>(*x1 - *x0);
    *y1 += static_cast<int>(m * (maxdim - *x1));
    *x1 = maxdim;
    return true;
  }
  if (*x1 < mindim) {
    m = (*y1 - *y0) / static_cast<double>(*x1 - *x0);
    *y1 -= static_cast<int>(m * (*x1 - mindim));
    *x1 = mindim;
  }
  return true;
}

enum class Clipped { kNothing, kInside, kBeyond };

// Clips the line as libgd does before drawing it. kBeyond: an end still
// lies outside the clipping rectangle (libgd then skips pixels one by
// one, which the fast paths do not).
[[gnu::noinline]] Clipped clip_outside(const gdImage* im, int& x1, int& y1, int& x2, int& y2) {
  if (!clip_1d(&x1, &y1, &x2, &y2, im->cx1, im->cx2)) return Clipped::kNothing;
  if (!clip_1d(&y1, &x1, &y2, &x2, im->cy1, im->cy2)) return Clipped::kNothing;
  return inside_clip(im, x1, y1) && inside_clip(im, x2, y2) ? Clipped::kInside : Clipped::kBeyond;
}

// Inline for the common line, whose ends lie inside.
inline Clipped clip_line(const gdImage* im, int& x1, int& y1, int& x2, int& y2) {
  if (inside_clip(im, x1, y1) && inside_clip(im, x2, y2)) return Clipped::kInside;
  return clip_outside(im, x1, y1, x2, y2);
}

// True when the true-colour fast path gives libgd's pixels for a line in
// colour, once clipped.
bool own_path(const gdImage* im, int colour) {
  return !g_gd_lines.load(std::memory_order_relaxed) && im->trueColor && im->thick == 1 &&
         (colour & 0x7F000000) == 0 && colour >= 0;
}

template <typename Pixel>
void vertical(Pixel** rows, int x, int y1, int y2, Pixel colour) {
  if (y2 < y1) std::swap(y1, y2);
  for (int y = y1; y <= y2; ++y) rows[y][x] = colour;
}

template <typename Pixel>
void horizontal(Pixel** rows, int y, int x1, int x2, Pixel colour) {
  if (x2 < x1) std::swap(x1, x2);
  Pixel* row = rows[y];
  for (int x = x1; x <= x2; ++x) row[x] = colour;
}

// libgd's Bresenham walk at thickness 1: calls plot(x, y) for every pixel.
template <typename Plot>
void bresenham_visit(int x1, int y1, int x2, int y2, Plot&& plot) {
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  if (dx == 0) {
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) plot(x1, y);
    return;
  }
  if (dy == 0) {
    for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) plot(x, y1);
    return;
  }
  if (dy <= dx) {
    int d = 2 * dy - dx;
    const int incr1 = 2 * dy;
    const int incr2 = 2 * (dy - dx);
    int x = x1, y = y1, xend = x2, dir = 1;
    if (x1 > x2) {
      x = x2;
      y = y2;
      xend = x1;
      dir = -1;
    }
    const int step = (y2 - y1) * dir > 0 ? 1 : -1;
    plot(x, y);
    while (x < xend) {
      ++x;
      if (d < 0) {
        d += incr1;
      } else {
        y += step;
        d += incr2;
      }
      plot(x, y);
    }
  } else {
    int d = 2 * dx - dy;
    const int incr1 = 2 * dx;
    const int incr2 = 2 * (dx - dy);
    int x = x1, y = y1, yend = y2, dir = 1;
    if (y1 > y2) {
      x = x2;
      y = y2;
      yend = y1;
      dir = -1;
    }
    const int step = (x2 - x1) * dir > 0 ? 1 : -1;
    plot(x, y);
    while (y < yend) {
      ++y;
      if (d < 0) {
        d += incr1;
      } else {
        x += step;
        d += incr2;
      }
      plot(x, y);
    }
  }
}

// libgd's Bresenham walk at thickness 1, ends inside the image.
template <typename Pixel>
void bresenham(Pixel** rows, int x1, int y1, int x2, int y2, Pixel colour) {
  if (x1 == x2) {
    vertical(rows, x1, y1, y2, colour);
  } else if (y1 == y2) {
    horizontal(rows, y1, x1, x2, colour);
  } else {
    bresenham_visit(x1, y1, x2, y2, [&](int x, int y) { rows[y][x] = colour; });
  }
}

// The soft edge's walk: calls blend(x, y, t) for the pixel on the line and
// its neighbour, t the weight of the pixel's own colour (0..255). Neither
// end is the other, and the line is neither horizontal nor vertical.
template <typename Blend>
void soft_walk(int x1, int y1, int x2, int y2, Blend&& blend) {
  long dx = x2 - x1;
  long dy = y2 - y1;
  if (std::labs(dx) > std::labs(dy)) {
    if (dx < 0) {
      std::swap(x1, x2);
      std::swap(y1, y2);
      dx = -dx;
      dy = -dy;
    }
    const long inc = (dy * 65536) / dx;
    long frac = 0;
    int y = y1;
    for (int x = x1; x <= x2; ++x) {
      blend(x, y, static_cast<int>((frac >> 8) & 0xFF));
      blend(x, y + 1, static_cast<int>((~frac >> 8) & 0xFF));
      frac += inc;
      if (frac >= 65536) {
        frac -= 65536;
        ++y;
      } else if (frac < 0) {
        frac += 65536;
        --y;
      }
    }
  } else {
    if (dy < 0) {
      std::swap(x1, x2);
      std::swap(y1, y2);
      dx = -dx;
      dy = -dy;
    }
    const long inc = (dx * 65536) / dy;
    long frac = 0;
    int x = x1;
    for (int y = y1; y <= y2; ++y) {
      blend(x, y, static_cast<int>((frac >> 8) & 0xFF));
      blend(x + 1, y, static_cast<int>((~frac >> 8) & 0xFF));
      frac += inc;
      if (frac >= 65536) {
        frac -= 65536;
        ++x;
      } else if (frac < 0) {
        frac += 65536;
        --x;
      }
    }
  }
}

// t is the weight of the pixel's own colour, 0 (all colour) to 255.
inline int blend_channel(int colour, int pixel, int t) {
  const int d = (pixel - colour) * t;
  return colour + ((d + (d >> 8) + 0x80) >> 8);
}

inline void blend_pixel(gdImage* im, int x, int y, int colour, int t) {
  if (!inside_clip(im, x, y)) return;
  int& p = im->tpixels[y][x];
  if (p == colour || (p == im->AA_dont_blend && t != 0)) return;
  const int r = blend_channel(gdTrueColorGetRed(colour), gdTrueColorGetRed(p), t);
  const int g = blend_channel(gdTrueColorGetGreen(colour), gdTrueColorGetGreen(p), t);
  const int b = blend_channel(gdTrueColorGetBlue(colour), gdTrueColorGetBlue(p), t);
  p = gdTrueColorAlpha(r, g, b, gdAlphaOpaque);
}

}  // namespace

void set_gd_lines(bool on) { g_gd_lines.store(on, std::memory_order_relaxed); }
bool gd_lines() { return g_gd_lines.load(std::memory_order_relaxed); }

void plain_line(gdImagePtr im, int x1, int y1, int x2, int y2, int colour) {
  const bool palette = !g_gd_lines.load(std::memory_order_relaxed) && !im->trueColor && im->thick == 1 &&
                       colour >= 0 && colour < gdMaxColors;
  if (!palette && !own_path(im, colour)) {
    gdImageLine(im, x1, y1, x2, y2, colour);
    return;
  }
  int cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
  switch (clip_line(im, cx1, cy1, cx2, cy2)) {
    case Clipped::kNothing:
      return;
    case Clipped::kBeyond:
      gdImageLine(im, x1, y1, x2, y2, colour);
      return;
    case Clipped::kInside:
      break;
  }
  if (palette) {
    bresenham(im->pixels, cx1, cy1, cx2, cy2, static_cast<unsigned char>(colour));
  } else {
    bresenham(im->tpixels, cx1, cy1, cx2, cy2, colour);
  }
}

void soft_edge(gdImagePtr im, int x1, int y1, int x2, int y2) {
  const int colour = im->AA_color;
  int cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
  const Clipped clipped = own_path(im, colour) ? clip_line(im, cx1, cy1, cx2, cy2) : Clipped::kBeyond;
  if (clipped == Clipped::kNothing) return;
  if (clipped == Clipped::kBeyond) {
    gdImageLine(im, x1, y1, x2, y2, gdAntiAliased);
    return;
  }
  if (cx1 == cx2) {  // a single point, too
    vertical(im->tpixels, cx1, cy1, cy2, colour);
    return;
  }
  if (cy1 == cy2) {
    horizontal(im->tpixels, cy1, cx1, cx2, colour);
    return;
  }
  soft_walk(cx1, cy1, cx2, cy2, [&](int x, int y, int t) { blend_pixel(im, x, y, colour, t); });
}

PaletteSoftEdge::PaletteSoftEdge(gdImagePtr im) : im_(im), fixed_(im->colorsTotal) {
  // Each thread keeps its cache: allocating it per chart would map and
  // unmap it every time, which stalls every other thread of the process.
  thread_local std::vector<std::uint32_t> cache(kCacheEntries);
  std::fill(cache.begin(), cache.end(), 0u);
  cache_ = cache.data();
  // Until now the image holds only the chart's own colours, which are
  // never given back: their counts need not be exact.
}

void PaletteSoftEdge::count_pixels() {
  std::fill(std::begin(count_), std::end(count_), 0);
  const int w = gdImageSX(im_);
  for (int y = 0; y < gdImageSY(im_); ++y) {
    const unsigned char* row = im_->pixels[y];
    // By runs: most of a chart is runs of one colour.
    for (int x = 0; x < w;) {
      const unsigned char c = row[x];
      int end = x + 1;
      while (end < w && row[end] == c) ++end;
      count_[c] += end - x;
      x = end;
    }
  }
}

bool PaletteSoftEdge::holds(int i, int rgb) const {
  return im_->open[i] == 0 && im_->alpha[i] == gdAlphaOpaque &&
         gdTrueColor(im_->red[i], im_->green[i], im_->blue[i]) == rgb;
}

int PaletteSoftEdge::find(int rgb) {
  // The hint is where rgb was last seen; it is checked, never trusted.
  std::uint8_t& hint = hint_[(static_cast<unsigned>(rgb) * 2654435761u) >> 22];
  if (hint < im_->colorsTotal && holds(hint, rgb)) return hint;
  for (int i = 0; i < im_->colorsTotal; ++i) {
    if (holds(i, rgb)) {
      hint = static_cast<std::uint8_t>(i);
      return i;
    }
  }
  return -1;
}

void PaletteSoftEdge::release(int i) {
  gdImageColorDeallocate(im_, i);
  if (++generation_[i] > kGenerationMask) {
    // Generations start again; so must the cache that holds old ones.
    std::fill(std::begin(generation_), std::end(generation_), 0);
    std::fill_n(cache_, kCacheEntries, 0u);
  }
}

bool PaletteSoftEdge::release_unused() {
  int released = 0;
  for (int i = fixed_; i < im_->colorsTotal; ++i) {
    if (count_[i] == 0 && im_->open[i] == 0 && !pinned_[i]) {
      release(i);
      ++released;
    }
  }
  return released > 0;
}

int PaletteSoftEdge::colour_of(int rgb) {
  int c = find(rgb);
  if (c >= 0) return c;
  const int r = gdTrueColorGetRed(rgb), g = gdTrueColorGetGreen(rgb), b = gdTrueColorGetBlue(rgb);
  c = gdImageColorAllocate(im_, r, g, b);
  // A full palette still holds blends that later lines covered: those go
  // back, first by the counts, then by counting afresh (libgd's text drawn
  // over blends leaves their counts too high).
  if (c < 0 && release_unused()) c = gdImageColorAllocate(im_, r, g, b);
  if (c < 0) {
    count_pixels();
    if (release_unused()) c = gdImageColorAllocate(im_, r, g, b);
  }
  if (c < 0) return c;
  hint_[(static_cast<unsigned>(rgb) * 2654435761u) >> 22] = static_cast<std::uint8_t>(c);
  return c;
}

inline void PaletteSoftEdge::set(unsigned char& p, unsigned char c) {
  if (p == c) return;
  // Only the entries added here are counted (the chart's own never go
  // back), which also keeps a line in its own colour free of a chain of
  // updates to one count.
  if (p >= fixed_) --count_[p];
  if (c >= fixed_) ++count_[c];
  p = c;
}

// Changes pixel p to entry c, noting what it was so that the segment can
// be taken back.
inline void PaletteSoftEdge::change(unsigned char& p, unsigned char c) {
  if (p == c) return;
  undo_.push_back({&p, p});
  pinned_[p] = true;
  set(p, c);
}

bool PaletteSoftEdge::blend(int x, int y, int t) {
  if (!inside_clip(im_, x, y)) return true;
  unsigned char& p = im_->pixels[y][x];
  // Black is both the edge colour and the colour a fresh true-colour image
  // leaves unblended: black pixels stay.
  std::uint32_t& cached = cache_[p * 256u + static_cast<unsigned>(t)];
  const std::uint32_t source_generation = generation_[p];
  if ((cached & kKnown) != 0 && ((cached >> 19) & kGenerationMask) == source_generation) {
    const unsigned c = cached & 0xFF;
    if (((cached >> 8) & kGenerationMask) == generation_[c]) {
      change(p, static_cast<unsigned char>(c));
      return true;
    }
  }
  const int r = im_->red[p], g = im_->green[p], b = im_->blue[p];
  if (gdTrueColor(r, g, b) == kEdgeColour) return true;
  const int c =
      colour_of(gdTrueColor(blend_channel(0, r, t), blend_channel(0, g, t), blend_channel(0, b, t)));
  if (c < 0) return false;
  // Generations read after colour_of, which may have released entries.
  cache_[p * 256u + static_cast<unsigned>(t)] = kKnown | static_cast<std::uint32_t>(c) |
                                                (std::uint32_t{generation_[c]} << 8) |
                                                (std::uint32_t{generation_[p]} << 19);
  change(p, static_cast<unsigned char>(c));
  return true;
}

void PaletteSoftEdge::paint_column() {
  // The last segment to cover a pixel decides its colour; the chart's own
  // colours are not counted, so only a pixel's first colour matters too.
  const std::size_t words = static_cast<std::size_t>(gdImageSY(im_)) / 64 + 1;
  if (painted_.size() < words) painted_.resize(words);
  unsigned char* const* rows = im_->pixels;
  const int x = column_x_;
  std::size_t first = words, last = 0;
  for (auto it = column_.rbegin(); it != column_.rend(); ++it) {
    const auto c = static_cast<unsigned char>(it->colour);
    const std::size_t w_lo = static_cast<std::size_t>(it->lo) / 64;
    const std::size_t w_hi = static_cast<std::size_t>(it->hi) / 64;
    first = std::min(first, w_lo);
    last = std::max(last, w_hi);
    for (std::size_t w = w_lo; w <= w_hi; ++w) {
      const int from = w == w_lo ? it->lo % 64 : 0;
      const int to = w == w_hi ? it->hi % 64 : 63;
      const std::uint64_t mask = (~std::uint64_t{0} >> (63 - to)) & (~std::uint64_t{0} << from);
      std::uint64_t fresh = mask & ~painted_[w];
      painted_[w] |= mask;
      while (fresh != 0) {
        const int y = static_cast<int>(w * 64) + __builtin_ctzll(fresh);
        unsigned char& p = rows[y][x];
        if (p >= fixed_) --count_[p];
        p = c;
        fresh &= fresh - 1;
      }
    }
  }
  std::fill(painted_.begin() + static_cast<std::ptrdiff_t>(first),
            painted_.begin() + static_cast<std::ptrdiff_t>(last) + 1, 0);
  column_.clear();
}

bool PaletteSoftEdge::any_segment(int x1, int y1, int x2, int y2, int colour) {
  if (im_->thick != 1 || colour < 0 || colour >= gdMaxColors) return false;
  // The edge and the line are clipped alike.
  switch (clip_line(im_, x1, y1, x2, y2)) {
    case Clipped::kNothing:
      return true;
    case Clipped::kBeyond:
      return false;  // left to the true-colour image
    case Clipped::kInside:
      break;
  }
  const auto line = static_cast<unsigned char>(colour);
  // The line covers every soft pixel it shares with its edge, so those
  // are never blended: the blends that the line covers at once would
  // only fill the palette. A horizontal or vertical edge (or a point) is
  // the line's own pixels.
  if (x1 != x2 && y1 != y2) {
    const bool x_major = std::abs(x2 - x1) > std::abs(y2 - y1);
    const int lo = x_major ? std::min(x1, x2) : std::min(y1, y2);
    const int hi = x_major ? std::max(x1, x2) : std::max(y1, y2);
    // Along the edge's major axis the line has one pixel at each step.
    cover_.resize(static_cast<std::size_t>(hi - lo + 1));
    bresenham_visit(x1, y1, x2, y2, [&](int x, int y) {
      cover_[static_cast<std::size_t>((x_major ? x : y) - lo)] = x_major ? y : x;
    });
    bool room = true;
    undo_.clear();
    soft_walk(x1, y1, x2, y2, [&](int x, int y, int t) {
      const int covered = cover_[static_cast<std::size_t>((x_major ? x : y) - lo)];
      if (room && (x_major ? y : x) != covered) room = blend(x, y, t);
    });
    for (const auto& [pixel, was] : undo_) pinned_[was] = false;
    if (!room) {
      // The palette is full of colours in the image: the segment is taken
      // back, last change first, so that the image is as it was.
      for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) set(*it->first, it->second);
      return false;
    }
  }
  if (line < fixed_) {
    // The chart's own colour is not counted: each pixel is written without
    // a test of what it held, which the processor could not foresee.
    unsigned char** rows = im_->pixels;
    bresenham_visit(x1, y1, x2, y2, [&](int x, int y) {
      unsigned char& p = rows[y][x];
      if (p >= fixed_) --count_[p];
      p = line;
    });
  } else {
    bresenham_visit(x1, y1, x2, y2, [&](int x, int y) { set(im_->pixels[y][x], line); });
  }
  return true;
}

}  // namespace velmira::charts
