// Bar and pie charts: one value per label, with a three-dimensional look
// (bars with a shaded side and top face, a tilted pie with a shaded rim).
// Item i takes entry i mod 9 of the fill and shade palettes.
#include <cstring>

#include "velmira/charts/chart_text.h"
#include "velmira/charts/draw_routines.h"
#include "velmira/charts/layout.h"
#include "velmira/charts/pixel_lines.h"
#include "base/bounded_text.h"

namespace velmira::charts {

namespace {

// Both chart routines work on a ChartRequest whose image, colours, labels, values and margins are
// already set. Each asks a layout function for pixel geometry, stores part of it back in the
// request and paints into req.im. The bar chart needs the rounded maximum first, since axis texts,
// column width and scale follow from it. The pie chart walks the slices once, carrying the running
// angle from one to the next. Painting order matters there, because libgd's flood fill stops at
// outlines already drawn.
gdPoint point(int x, int y) {
  gdPoint p;
  p.x = x;
  p.y = y;
  return p;
}

// Fills before outlining, so the axis-coloured edge stays visible on top of the shade. The four
// corners must be listed in order around the face.
void shaded_face(ChartRequest& req, gdPoint (&p)[4], int shade) {
  gdImageFilledPolygon(req.im, p, 4, shade);
  gdImagePolygon(req.im, p, 4, req.axis);
}

}  // namespace

void drawbarchart(ChartRequest& req) {
  const int n = req.columns;
  float max = req.values[0];
  for (int i = 1; i < n; ++i) {
    if (req.values[i] > max) max = req.values[i];
  }
  max = round_bar_max(max);
  char max_text[kValueTextCap];
  format_text(max_text, sizeof max_text, "%.0f", static_cast<double>(max));
  const int chars = static_cast<int>(std::strlen(max_text));
  YLabelTexts t;
  format_ylabels(t, chars, max);
  const BarLayout b = bar_layout(req.width, req.height, req.top_margin, req.bottom_margin, n,
                                 chars, max);
  req.max = max;
  req.scale = b.scale;
  req.ylabel_width = b.ylabel_width;
  req.plot_width = b.plot_width;
  req.plot_height = b.plot_height;
  req.xlabel_height = b.xlabel_height;

  // Axes and the four texts, whatever yLabels says.
  const int top = req.top_margin;
  const int h = b.plot_height;
  const int yw = b.ylabel_width;
  plain_line(req.im, yw, top, yw, top + h, req.axis);
  plain_line(req.im, yw - 5, top, yw, top, req.axis);
  draw_text(req, 10, top - 5, t.top);
  plain_line(req.im, yw - 5, top + h / 4, yw, top + h / 4, req.axis);
  draw_text(req, 10, top + h / 4 - 5, t.q3);
  plain_line(req.im, yw - 5, top + h / 2, yw, top + h / 2, req.axis);
  draw_text(req, 10, top + h / 2 - 5, t.half);
  plain_line(req.im, yw - 5, top + (3 * h) / 4, yw, top + (3 * h) / 4, req.axis);
  draw_text(req, 10, top + (3 * h) / 4 - 5, t.q1);
  plain_line(req.im, yw, top + h, req.width - 10, top + h, req.axis);

  // Bars; heights are measured upwards from the bottom edge.
  const int ht = req.height;
  const int yb = req.top_margin + 10;
  for (int i = 0; i < n; ++i) {
    const int x1 = i * b.slot_width + yw + 5;
    const int x2 = x1 + b.bar_width;
    const int yt = yb + trunc_int(b.scale * req.values[i]);
    const int fill = req.palette_fill[i % kPaletteEntries];
    const int shade = req.palette_shade[i % kPaletteEntries];
    gdImageFilledRectangle(req.im, x1, ht - yt, x2, ht - yb, fill);
    gdImageRectangle(req.im, x1, ht - yb, x2, ht - yt, req.axis);
    gdPoint side[4] = {point(x2, ht - yb), point(x2, ht - yt), point(x2 + b.dx, ht - (yt + b.dy)),
                       point(x2 + b.dx, ht - (yb + b.dy))};
    shaded_face(req, side, shade);
    gdPoint face[4] = {point(x1, ht - yt), point(x2, ht - yt), point(x2 + b.dx, ht - (yt + b.dy)),
                       point(x1 + b.dx, ht - (yt + b.dy))};
    shaded_face(req, face, shade);
    char* label = req.labels[i];
    const std::size_t limit = b.label_limit > 0 ? static_cast<std::size_t>(b.label_limit) : 0;
    if (std::strlen(label) > limit) label[limit] = '\0';
    draw_text(req, x1, h + 10, label);
  }
}

void drawpiechart(ChartRequest& req) {
  const int n = req.columns;
  const PieLayout p = pie_layout(req.width, req.height, req.left_margin, req.right_margin,
                                 req.top_margin, req.bottom_margin);
  req.plot_width = p.plot_width;
  req.plot_height = p.plot_height;
  float total = 0;
  for (int i = 0; i < n; ++i) total += req.values[i];
  // Values that add up to 0 have no slices: the chart stays empty.
  if (total == 0) return;

  const int cx = p.cx, cy = p.cy, w = p.w, hgt = p.h, depth = p.depth;
  float start = 0, end = 0, sweep = 0;
  for (int i = 0; i < n; ++i) {
    const int fill = req.palette_fill[i % kPaletteEntries];
    const int shade = req.palette_shade[i % kPaletteEntries];
    // start takes the previous slice's sweep before sweep is replaced. Values 1, 1, 2 give sweeps
    // 90, 90, 180 and starts 0, 90, 180; each end equals the next start, so slices join.
    start = start + sweep;
    sweep = req.values[i] * 360.0f / total;
    end = end + sweep;
    const int s = trunc_int(start);
    const int e = trunc_int(end);
    const int mid = trunc_int((start + end) / 2.0f);

    // Top face.
    gdImageSetAntiAliased(req.im, fill);
    const Point ps = ellipse_point(cx, cy, s, w, hgt);
    const Point pe = ellipse_point(cx, cy, e, w, hgt);
    auto outline = [&](int colour) {
      gdImageArc(req.im, cx, cy, w, hgt, s, e, colour);
      // A single slice is the whole ellipse and gets no dividing radii.
      if (n > 1) {
        gdImageLine(req.im, cx, cy, ps.x, ps.y, colour);
        gdImageLine(req.im, cx, cy, pe.x, pe.y, colour);
      }
    };
    outline(fill);
    // Slices of 5 degrees or less keep just the outline in their own colour: a seed point in so
    // narrow a wedge could miss it and flood a neighbour.
    if (e - s > 5) {
      const Point f = ellipse_point(cx, cy, mid, w - 5, hgt - 5);
      gdImageFill(req.im, f.x, f.y, fill);
      outline(req.axis);
    }

    // Rim, where the slice reaches into the front half.
    if (start < 180) {
      const int e2 = e < 180 ? e : 180;
      const Point pe2 = ellipse_point(cx, cy, e2, w, hgt);
      auto rim = [&](int colour) {
        gdImageArc(req.im, cx, cy + depth, w, hgt, s, e2, colour);
        gdImageLine(req.im, ps.x, ps.y, ps.x, ps.y + depth, colour);
        gdImageLine(req.im, pe2.x, pe2.y, pe2.x, pe2.y + depth, colour);
      };
      rim(shade);
      if (e2 - s > 5) {
        const Point f = ellipse_point(cx, cy, (s + e2) / 2, w - 5, hgt - 5);
        // The seed sits half the depth below the top face's edge, between the two arcs. The face
        // must already be drawn, as its arc closes the rim from above.
        gdImageFill(req.im, f.x, f.y + depth / 2, shade);
        rim(req.axis);
      }
    }

    // Label, outside the slice's middle.
    const Point anchor = ellipse_point(cx, cy, mid, w, hgt + 5);
    int lx = anchor.x;
    int ly = anchor.y;
    ly += mid <= 179 ? 20 : -10;
    // Labels on the left half move left by 5 pixels per character, away from the pie, but stay at
    // 2 or more: a five-letter label at 20 would land at -5 and is put at 2.
    if (mid > 90 && mid <= 269) {
      lx -= 5 * static_cast<int>(std::strlen(req.labels[i]));
      if (lx <= 1) lx = 2;
    }
    draw_text(req, lx, ly, req.labels[i]);
  }
}

}  // namespace velmira::charts
