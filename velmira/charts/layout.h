// Layout arithmetic of the charts, apart from any drawing: label widths,
// row positions, scales, axis maxima, the bar and pie geometry. Integer
// divisions truncate toward zero, as do conversions from floating point.
#pragma once

namespace velmira::charts {

struct Point {
  int x = 0;
  int y = 0;
};

// Floating point to int, truncating toward zero. Values beyond a range no
// image reaches (+-2^24) are held at its ends, so that later pixel
// arithmetic never overflows.
// Inline: every point of a line chart goes through it.
inline int trunc_int(double v) {
  constexpr double kPixelLimit = 16777216.0;  // 2^24
  if (!(v == v)) return 0;                    // NaN
  if (v > kPixelLimit) return static_cast<int>(kPixelLimit);
  if (v < -kPixelLimit) return -static_cast<int>(kPixelLimit);
  return static_cast<int>(v);
}

// Y label width for a longest label of `chars` characters:
// trunc(5 x 1.4 x (chars + 0.5) + 15).
int ylabel_width(int chars);

// X label height (labels written upwards): trunc(5 x 1.4 x (chars + 0.5)).
int xlabel_height(int chars);

// x of data row r (1 <= r <= rows-1) of a line-like chart with `rows`
// elements (row 0 included): ((r - 1) x plot_width) / (rows - 2) + left.
// Needs rows >= 3.
inline int row_x(int r, int rows, int plot_width, int left) {
  const long long span = static_cast<long long>(r - 1) * plot_width;
  return static_cast<int>(span / (rows - 2)) + left;
}

// Pixels per unit: plot_height / max, or 0 when max <= 0 (every point then
// lies on the baseline).
float axis_scale(int plot_height, float max);

// y of value v on a chart whose baseline lies `base` pixels above the
// bottom edge: height - (base + trunc(scale x v)).
inline int value_y(int height, int base, float scale, float v) {
  return height - (base + trunc_int(scale * v));
}

// Bar maximum: below 20 it is raised to the next multiple of 4.
float round_bar_max(float max);

// Area maximum for the Y labels: with bit value 2 the next even number
// above, with bit value 4 the next multiple of 4 above (even first).
float round_area_max(float max, int y_labels);

struct BarLayout {
  int ylabel_width = 0;
  int plot_width = 0;
  int slot_width = 0;  // at most 70
  int bar_width = 0;   // at most 50
  int dx = 0, dy = 0;  // depth of the side and top faces
  int label_limit = 0;  // characters of a label
  int xlabel_height = 0;
  int plot_height = 0;
  float scale = 0;
};

// value_chars: length of the maximum printed with "%.0f"; n bars (n > 0).
BarLayout bar_layout(int width, int height, int top_margin, int bottom_margin, int n,
                     int value_chars, float max);

struct PieLayout {
  int plot_width = 0, plot_height = 0;
  int depth = 20;
  int w = 0, h = 0;  // ellipse
  int cx = 0, cy = 0;
};

PieLayout pie_layout(int width, int height, int left_margin, int right_margin,
                     int top_margin, int bottom_margin);

// An angle (degrees, any sign) brought into 0..359.
int degree_index(int a);

// Point at angle a on an ellipse w x h centred at (cx, cy), from the
// degree tables: (cx + (w x cos a) / 2048, cy + (h x sin a) / 2048).
Point ellipse_point(int cx, int cy, int a, int w, int h);

}  // namespace velmira::charts
