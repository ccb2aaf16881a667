// Series brushes and styled-brush segments.
#include "velmira/charts/series_brushes.h"

#include <cstring>

#include "velmira/charts/draw_routines.h"

namespace velmira::charts {

// Turns the style row of a request into one square gd image per data column and draws line
// segments with it. make parses each style field into req.styles, builds the brush from the parsed
// colour and size and stores it under its column number. styled_segment pairs that brush with the
// pattern of series j-1, and draws nothing for a column without a brush. The set owns its images
// and destroys them here.
SeriesBrushes::~SeriesBrushes() {
  for (gdImagePtr b : brush_) {
    if (b != nullptr) gdImageDestroy(b);
  }
}

bool SeriesBrushes::make(ChartRequest& req, bool true_colour) {
  for (int j = 1; j < req.columns; ++j) {
    const char* style = req.fields[j];
    separatecolors(req, style);
    separatesize(req, style, j - 1);
    separatestyle(req, style, j - 1);
    SeriesStyle& s = req.styles[j - 1];
    // The parser leaves the colour in req, where the next column overwrites it, so it is kept per
    // series here.
    s.red = req.red;
    s.green = req.green;
    s.blue = req.blue;
    int size = s.size;
    gdImagePtr b;
    if (true_colour) {
      b = gdImageCreateTrueColor(size, size);
      if (b != nullptr) {
        int rgb = last_colour_rgb(req);
        gdImageFilledRectangle(b, 0, 0, size, size, rgb);
        req.series_colors[j - 1] = rgb;
      }
    } else {
      b = gdImageCreate(size, size);
      if (b != nullptr) gdImageColorAllocate(b, req.red, req.green, req.blue);
    }
    if (b == nullptr) {
      chart_failure(req, "Unable to create a brush of %d x %d pixels\n", size, size);
      return false;
    }
    // A repeated make replaces the earlier brush, which has no other owner.
    if (brush_[j] != nullptr) gdImageDestroy(brush_[j]);
    brush_[j] = b;
  }
  return true;
}

void styled_segment(ChartRequest& req, const SeriesBrushes& brushes, int j, int x1, int y1,
                    int x2, int y2) {
  gdImagePtr brush = brushes[j];
  if (brush == nullptr) return;
  int style[kPatternSteps];
  std::memcpy(style, req.styles[j - 1].pattern, sizeof style);
  gdImageSetBrush(req.im, brush);
  gdImageSetStyle(req.im, style, kPatternSteps);
  gdImageLine(req.im, x1, y1, x2, y2, gdStyledBrushed);
}

int text_chars(const char* s) { return static_cast<int>(std::strlen(s)); }

}  // namespace velmira::charts
