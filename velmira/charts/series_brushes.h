// Brushes of the line-like charts ("line", "line2", "manhat"): one square
// image per series, made from the style row (row 0), and the styled-brush
// segment they are drawn with.
#pragma once

#include <gd.h>

#include "velmira/charts/chart_request.h"

namespace velmira::charts {

// The brushes of one call, indexed by data column (1..columns-1); all are
// released when the set goes.
class SeriesBrushes {
 public:
  SeriesBrushes() = default;
  ~SeriesBrushes();
  SeriesBrushes(const SeriesBrushes&) = delete;
  SeriesBrushes& operator=(const SeriesBrushes&) = delete;

  // Parses style field j of req.fields (colour, size and pattern of series
  // j-1) for every j, and makes the brush of each: a true-colour square
  // filled with 0xRRGGBB, which also becomes series_colors[j-1], or a palette
  // square whose only (background) colour is the style's. False with
  // req.msg set when a brush cannot be created.
  bool make(ChartRequest& req, bool true_colour);

  gdImagePtr operator[](int j) const { return brush_[j]; }

 private:
  gdImagePtr brush_[kMaxSeries] = {};
};

// Draws (x1, y1)-(x2, y2) with the brush of data column j and the pattern
// of its series, in gd's styled-brush colour.
void styled_segment(ChartRequest& req, const SeriesBrushes& brushes, int j, int x1, int y1,
                    int x2, int y2);

// Length of a field text, in characters.
int text_chars(const char* s);

}  // namespace velmira::charts
