// Text on a chart: the medium bold font in the text colour, the Y-axis
// value texts and their levels, and the walk that spaces the X labels.
// Shared by the routines of every chart family.
#pragma once

#include <cstddef>

#include "velmira/charts/chart_request.h"

namespace velmira::charts {

constexpr std::size_t kValueTextCap = 48;

// The four Y-axis texts of one axis: the maximum and its 3/4, 1/2 and 1/4,
// each printed right-aligned to `chars` characters with no decimals.
struct YLabelTexts {
  char top[kValueTextCap];
  char q3[kValueTextCap];
  char half[kValueTextCap];
  char q1[kValueTextCap];
};

// Prints v with no decimals, right-aligned to `chars` characters.
void format_value(char* out, std::size_t cap, int chars, float v);

// Fills all four texts from the maximum (values in single precision).
void format_ylabels(YLabelTexts& t, int chars, float max);

// Which texts a yLabels value shows: any non-zero value the top text, bit
// value 4 the quarter texts, bit value 2 or 4 the middle text.
inline bool shows_top(int y_labels) { return y_labels != 0; }
inline bool shows_quarters(int y_labels) { return (y_labels & 4) != 0; }
inline bool shows_half(int y_labels) { return (y_labels & 6) != 0; }

// Text drawn left to right, (x, y) its top left corner.
void draw_text(ChartRequest& req, int x, int y, const char* s);
// Text drawn upwards, starting at (x, y).
void draw_text_up(ChartRequest& req, int x, int y, const char* s);

// X labels along the X axis: the label of the last data row first, at the
// right end of the plot, then, walking right to left, every label whose x
// keeps more than 10 pixels (twice the character unit) from the last one
// drawn. Labels are right-aligned to the longest label.
class XLabelWalk {
 public:
  XLabelWalk(ChartRequest& req, int chars, int baseline) : req_(req), chars_(chars), baseline_(baseline) {}
  // The label of the last data row, drawn at x.
  void first(int x, const char* label);
  // The label of a row at x position p: drawn at p - 5 when far enough.
  void next(int p, const char* label);
  // Whether next(p, ...) draws.
  bool draws(int p) const { return p - 5 < last_x_ - 2 * req_.char_unit; }

 private:
  void draw(int x, const char* label);
  ChartRequest& req_;
  int chars_;
  int baseline_;
  int last_x_ = 0;
};

}  // namespace velmira::charts
