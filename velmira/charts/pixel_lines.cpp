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

#include <atomic>
#include <cstdlib>
#include <utility>

namespace velmira::charts {

namespace {

std::atomic<bool> g_gd_lines{false};

bool inside_clip(const gdImage* im, int x, int y) {
  return x >= im->cx1 && x <= im->cx2 && y >= im->cy1 && y <= im->cy2;
}

// True when the fast path gives libgd's pixels for this line.
bool own_path(const gdImage* im, int x1, int y1, int x2, int y2, int colour) {
  return !g_gd_lines.load(std::memory_order_relaxed) && im->trueColor && im->thick == 1 &&
         (colour & 0x7F000000) == 0 && colour >= 0 && inside_clip(im, x1, y1) && inside_clip(im, x2, y2);
}

void vertical(int** rows, int x, int y1, int y2, int colour) {
  if (y2 < y1) std::swap(y1, y2);
  for (int y = y1; y <= y2; ++y) rows[y][x] = colour;
}

void horizontal(int** rows, int y, int x1, int x2, int colour) {
  if (x2 < x1) std::swap(x1, x2);
  int* row = rows[y];
  for (int x = x1; x <= x2; ++x) row[x] = colour;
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
  if (!own_path(im, x1, y1, x2, y2, colour)) {
    gdImageLine(im, x1, y1, x2, y2, colour);
    return;
  }
  int** rows = im->tpixels;
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  if (dx == 0) {
    vertical(rows, x1, y1, y2, colour);
    return;
  }
  if (dy == 0) {
    horizontal(rows, y1, x1, x2, colour);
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
    rows[y][x] = colour;
    while (x < xend) {
      ++x;
      if (d < 0) {
        d += incr1;
      } else {
        y += step;
        d += incr2;
      }
      rows[y][x] = colour;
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
    rows[y][x] = colour;
    while (y < yend) {
      ++y;
      if (d < 0) {
        d += incr1;
      } else {
        x += step;
        d += incr2;
      }
      rows[y][x] = colour;
    }
  }
}

void soft_edge(gdImagePtr im, int x1, int y1, int x2, int y2) {
  const int colour = im->AA_color;
  if (!own_path(im, x1, y1, x2, y2, colour)) {
    gdImageLine(im, x1, y1, x2, y2, gdAntiAliased);
    return;
  }
  long dx = x2 - x1;
  long dy = y2 - y1;
  if (dx == 0) {  // a single point, too
    vertical(im->tpixels, x1, y1, y2, colour);
    return;
  }
  if (dy == 0) {
    horizontal(im->tpixels, y1, x1, x2, colour);
    return;
  }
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
      blend_pixel(im, x, y, colour, static_cast<int>((frac >> 8) & 0xFF));
      blend_pixel(im, x, y + 1, colour, static_cast<int>((~frac >> 8) & 0xFF));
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
      blend_pixel(im, x, y, colour, static_cast<int>((frac >> 8) & 0xFF));
      blend_pixel(im, x + 1, y, colour, static_cast<int>((~frac >> 8) & 0xFF));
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

}  // namespace velmira::charts
