// "legend": the swatch of one series style, as tall as the line it stands
// for, showing its colour and its dash cycle.
#include "velmira/charts/draw_routines.h"

namespace velmira::charts {

bool drawlegend(ChartRequest& req) {
  const char* style = req.labels[0];
  separatecolors(req, style);
  separatesize(req, style, 0);
  separatestyle(req, style, 0);
  const SeriesStyle& s = req.styles[0];
  int size = s.size;
  // The height argument is not used: the strip is as tall as the style.
  if (!image_size_allowed(req, req.width, size)) return false;
  req.im = gdImageCreate(req.width, size);
  if (req.im == nullptr) {
    chart_failure(req, "Unable to create an image of %d x %d pixels\n", req.width, size);
    return false;
  }
  gdImageColorAllocate(req.im, 255, 255, 255);  // first colour: the background
  int colour = gdImageColorAllocate(req.im, req.red, req.green, req.blue);
  for (int x = 0; x < req.width; ++x) {
    if (s.pattern[x % kPatternSteps] == 1) gdImageLine(req.im, x, 0, x, size - 1, colour);
  }
  return true;
}

}  // namespace velmira::charts
