// Layout arithmetic of the charts.
#include "velmira/charts/layout.h"

#include <cmath>

#include "velmira/charts/trig_tables.h"

namespace velmira::charts {

namespace {
// Turns image sizes, margins and data maxima into the pixel geometry of a chart. Label sizes come
// first, because the plot area is what they and the margins leave over, and the scale then follows
// from the plot height. The functions keep no state between calls.
constexpr double kCharWidth = 5 * 1.4;      // advance of the medium bold font

long long trunc_ll(double v) {
  if (!(v == v)) return 0;  // NaN
  // The limits stay inside the long long range, since converting a double beyond it is undefined.
  if (v > 9.0e18) return 9000000000000000000LL;
  if (v < -9.0e18) return -9000000000000000000LL;
  return static_cast<long long>(v);
}
}  // namespace

int ylabel_width(int chars) { return trunc_int(kCharWidth * (chars + 0.5) + 15); }

int xlabel_height(int chars) { return trunc_int(kCharWidth * (chars + 0.5)); }

float axis_scale(int plot_height, float max) {
  // Written as a negation so that a NaN maximum also gives 0.
  if (!(max > 0)) return 0.0f;
  return static_cast<float>(plot_height) / max;
}

float round_bar_max(float max) {
  if (max < 20) {
    long long m = trunc_ll(max);
    long long rest = m - 4 * (m / 4);
    if (rest != 0) max += static_cast<float>(4 - rest);
  }
  return max;
}

float round_area_max(float max, int y_labels) {
  if (y_labels & 2) {
    long long m = trunc_ll(max);
    // 7 becomes 8, while 8 stays; with both bits set, 9 becomes 10 here and 12 below.
    if (max != static_cast<float>(2 * (m / 2))) max = static_cast<float>(2 * (m / 2) + 2);
  }
  if (y_labels & 4) {
    long long m = trunc_ll(max);
    if (max != static_cast<float>(4 * (m / 4))) max = static_cast<float>(4 * (m / 4) + 4);
  }
  return max;
}

BarLayout bar_layout(int width, int height, int top_margin, int bottom_margin, int n,
                     int value_chars, float max) {
  BarLayout b;
  b.ylabel_width = ylabel_width(value_chars);
  b.plot_width = width - b.ylabel_width - 20;
  b.slot_width = b.plot_width / n;
  if (b.slot_width > 70) b.slot_width = 70;
  // A bar takes 70% of its share: 400 pixels for 10 bars give 28000 / 1000 = 28, inside a slot of
  // 40.
  b.bar_width = static_cast<int>((70LL * b.plot_width) / (100LL * n));
  if (b.bar_width > 50) b.bar_width = 50;
  b.dx = (20 * b.bar_width) / 100;
  b.dy = (7 * 20 * b.bar_width) / 1000;
  b.label_limit = trunc_int((20.0 / 100.0 + 1) * b.bar_width / 7);
  b.xlabel_height = 2 * 5;
  b.plot_height = height - b.xlabel_height - top_margin - bottom_margin;
  // Taking dy off the height leaves room above the tallest bar for its top face.
  b.scale = axis_scale(b.plot_height - b.dy, max);
  return b;
}

PieLayout pie_layout(int width, int height, int left_margin, int right_margin,
                     int top_margin, int bottom_margin) {
  PieLayout p;
  p.plot_width = width - left_margin - right_margin;
  p.plot_height = height - top_margin - bottom_margin;
  p.w = trunc_int(p.plot_width * 0.8);
  p.h = trunc_int(p.plot_height * 0.6);
  p.cx = width / 2;
  // depth keeps its default of 20, so a height of 300 puts the centre at 140.
  p.cy = (height - p.depth) / 2;
  return p;
}

// The first remainder can be negative: -90 stays -90, then 270 after adding 360. The last one
// brings 450 back to 90.
int degree_index(int a) { return ((a % 360) + 360) % 360; }

Point ellipse_point(int cx, int cy, int a, int w, int h) {
  int i = degree_index(a);
  Point p;
  // The product is formed in 64 bits so that it cannot overflow before the division.
  p.x = cx + static_cast<int>((static_cast<long long>(w) * kCosDegree[i]) / 2048);
  p.y = cy + static_cast<int>((static_cast<long long>(h) * kSinDegree[i]) / 2048);
  return p;
}

}  // namespace velmira::charts
