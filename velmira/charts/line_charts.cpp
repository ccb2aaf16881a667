// Line charts: "line" (any number of series against one Y axis) and
// "line2" (series 1 against a left axis, series 2 against a right axis
// with its own scale).
//
// Both scan the whole table first (row 0 styles, rows 1.. data) for the
// maxima and the longest texts ("line2" with the scan it shares with
// "manhat"), draw frame and grid, then walk the rows from right to left,
// drawing each segment between a row and the row to its right, from the
// numbers the first pass kept.
#include <cstring>
#include <optional>

#include "velmira/charts/chart_text.h"
#include "velmira/charts/draw_routines.h"
#include "velmira/charts/layout.h"
#include "velmira/charts/pixel_lines.h"
#include "velmira/charts/series_brushes.h"
#include "velmira/charts/two_axis_scan.h"

namespace velmira::charts {

namespace {

ChartStatus no_data_rows(ChartRequest& req) {
  return chart_failure(req, "No data rows: the table holds only its style row\n");
}

// The series colours as palette indexes.
void palette_series_colours(ChartRequest& req) {
  for (int j = 1; j < req.columns; ++j) {
    const int rgb = req.series_colors[j - 1];
    const int r = gdTrueColorGetRed(rgb), g = gdTrueColorGetGreen(rgb), b = gdTrueColorGetBlue(rgb);
    int c = gdImageColorExact(req.im, r, g, b);
    if (c < 0) c = gdImageColorAllocate(req.im, r, g, b);
    req.series_colors[j - 1] = c;
  }
}

// Carries the chart on to a true-colour image of the same pixels: the
// palette image goes, and the chart's colours become true-colour values.
// False when the image cannot be created (req.im is then unchanged).
bool to_true_colour(ChartRequest& req) {
  gdImagePtr palette = req.im;
  const int w = gdImageSX(palette);
  const int h = gdImageSY(palette);
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  if (im == nullptr) return false;
  int rgb[gdMaxColors];
  for (int i = 0; i < gdMaxColors; ++i) {
    rgb[i] = gdTrueColor(palette->red[i], palette->green[i], palette->blue[i]);
  }
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = palette->pixels[y];
    int* dst = im->tpixels[y];
    for (int x = 0; x < w; ++x) dst[x] = rgb[src[x]];
  }
  for (int* c : {&req.background, &req.grid, &req.axis, &req.text}) *c = rgb[*c];
  for (int j = 1; j < req.columns; ++j) req.series_colors[j - 1] = rgb[req.series_colors[j - 1]];
  gdImageDestroy(palette);
  req.im = im;
  return true;
}

}  // namespace

bool thin_plain_series(ChartRequest& req) {
  if (count_fields(req.work) < req.columns) return false;
  split_fields(req.work, req.columns, req.fields);
  for (int j = 1; j < req.columns; ++j) {
    separatesize(req, req.fields[j], j - 1);
    separatestyle(req, req.fields[j], j - 1);
    const SeriesStyle& s = req.styles[j - 1];
    if (s.plain != 1 || s.size != 1) return false;
  }
  return true;
}

ChartStatus drawlinechart(ChartRequest& req, ChartRows& rows) {
  SeriesBrushes brushes;
  const int R = req.row_count;
  float max = 0;
  int longest = 0;
  int longest_x = 0;
  const int columns = req.columns;
  req.parsed.reset(R, columns);
  FieldReadings read{};
  for (int r = 0; r < R; ++r) {
    if (!scan_row(req, rows, r, r == 0 ? nullptr : &read)) return ChartStatus::kFailed;
    if (r == 0) {
      if (!brushes.make(req, true)) return ChartStatus::kFailed;
      if (!req.im->trueColor) palette_series_colours(req);
      continue;
    }
    if (r == 1) {
      max = read.numbers[1];
      longest = read.chars[1];
      longest_x = read.chars[0];
    }
    // The row's own maxima first: a chain through the running maxima,
    // which live in memory across the calls of the loop, would cost a
    // store and a load a column.
    if (columns > 1) {
      float row_max = read.numbers[1];
      int row_longest = read.chars[1];
      for (int j = 2; j < columns; ++j) {
        if (read.numbers[j] > row_max) row_max = read.numbers[j];
        if (read.chars[j] > row_longest) row_longest = read.chars[j];
      }
      if (row_max > max) max = row_max;
      if (row_longest > longest) longest = row_longest;
    }
    req.parsed.keep(r, req.fields, read);
    if (read.chars[0] > longest_x) longest_x = read.chars[0];
  }
  if (R < 2) return no_data_rows(req);
  // The numbers of the last row, as a scan through req.values leaves them.
  for (int j = 1; j < columns; ++j) req.values[j] = read.numbers[j];

  // Labels and layout.
  req.max = max;
  req.longest_value = longest;
  req.longest_xlabel = longest_x;
  YLabelTexts t;
  format_ylabels(t, longest, max);
  req.ylabel_width = req.y_labels != 0 ? ylabel_width(longest) : 0;
  req.xlabel_height = req.x_labels != 0 ? xlabel_height(longest_x) : 0;
  req.plot_width = req.width - req.ylabel_width - req.left_margin - req.right_margin;
  req.plot_height = req.height - req.xlabel_height - req.top_margin - req.bottom_margin;
  req.scale = axis_scale(req.plot_height, max);

  // Frame and grid.
  const int top = req.top_margin;
  const int h = req.plot_height;
  const int yw = req.ylabel_width;
  const int right = req.width - req.right_margin;
  const int yl = req.y_labels;
  plain_line(req.im, yw, top, yw, top + h, req.axis);
  plain_line(req.im, yw, top, right, top, req.grid);
  if (shows_top(yl)) draw_text(req, req.left_margin, top - 5, t.top);
  plain_line(req.im, yw, top + h / 4, right, top + h / 4, req.grid);
  if (shows_quarters(yl)) draw_text(req, req.left_margin, top + h / 4 - 5, t.q3);
  plain_line(req.im, yw, top + h / 2, right, top + h / 2, req.grid);
  if (shows_half(yl)) draw_text(req, req.left_margin, top + h / 2 - 5, t.half);
  plain_line(req.im, yw, top + (3 * h) / 4, right, top + (3 * h) / 4, req.grid);
  if (shows_quarters(yl)) draw_text(req, req.left_margin, top + (3 * h) / 4 - 5, t.q1);
  plain_line(req.im, yw, top + h, right, top + h, req.axis);
  XLabelWalk xlabels(req, longest_x, req.height - req.bottom_margin);
  if (req.x_labels != 0) xlabels.first(yw + req.plot_width - 5, req.fields[0]);

  // Lines, from the right: each segment joins row r and row r + 1.
  const int base = req.bottom_margin + req.xlabel_height;
  const ParsedRows& parsed = req.parsed;
  std::optional<PaletteSoftEdge> palette_edge;
  if (!req.im->trueColor) palette_edge.emplace(req.im);
  // Each row's x and y are worked out once and kept for the segment to
  // its left.
  int x2 = 0;
  int right_y[kMaxSeries] = {};
  if (R >= 3) {
    x2 = row_x(R - 1, R, req.plot_width, yw);
    for (int j = 1; j < req.columns; ++j) {
      right_y[j] = value_y(req.height, base, req.scale, parsed.values(R - 1)[j]);
    }
  }
  for (int r = R - 2; r >= 1; --r) {
    const int x1 = row_x(r, R, req.plot_width, yw);
    if (req.x_labels != 0) {
      if (palette_edge && xlabels.draws(x1)) palette_edge->flush();  // the text goes over the lines
      xlabels.next(x1, parsed.label(r));
    }
    const float* left = parsed.values(r);
    int left_y[kMaxSeries] = {};
    for (int j = 1; j < req.columns; ++j) {
      left_y[j] = value_y(req.height, base, req.scale, left[j]);
      if (!parsed.present(r, j) || !parsed.present(r + 1, j)) continue;
      const int y1 = left_y[j];
      const int y2 = right_y[j];
      const SeriesStyle& s = req.styles[j - 1];
      if (s.plain == 1 && s.size == 1) {
        // A soft edge first (the image's anti-aliasing colour is left as
        // it is), then the line itself in the series colour.
        if (palette_edge && !palette_edge->segment(x1, y1, x2, y2, req.series_colors[j - 1])) {
          palette_edge.reset();
          if (!to_true_colour(req)) {
            return chart_failure(req, "Unable to create an image of %d x %d pixels\n", req.width, req.height);
          }
        }
        if (!palette_edge) {
          soft_edge(req.im, x1, y1, x2, y2);
          plain_line(req.im, x1, y1, x2, y2, req.series_colors[j - 1]);
        }
      } else {
        if (palette_edge) palette_edge->flush();
        styled_segment(req, brushes, j, x1, y1, x2, y2);
      }
    }
    x2 = x1;
    std::memcpy(right_y, left_y, sizeof right_y);
  }
  if (palette_edge) palette_edge->flush();
  rows.write(0, t.top);
  return ChartStatus::kSuccess;
}

ChartStatus draw2linechart(ChartRequest& req, ChartRows& rows) {
  SeriesBrushes brushes;
  const int R = req.row_count;
  // Series 1 against the left axis, series 2 against the right one.
  TwoAxisScan scan;
  if (!scan_two_axes(req, rows, brushes, 2, 2, &scan)) return ChartStatus::kFailed;
  const float max1 = scan.max1, max2 = scan.max2;
  const int longest1 = scan.longest1, longest2 = scan.longest2, longest_x = scan.longest_x;
  if (R < 2) return no_data_rows(req);

  // One format, from the left series' longest text, serves both axes.
  YLabelTexts t1, t2;
  format_ylabels(t1, longest1, max1);
  format_ylabels(t2, longest1, max2);
  req.max = max1;
  req.longest_value = longest1;
  req.longest_xlabel = longest_x;
  req.ylabel_width = req.y_labels != 0 ? ylabel_width(longest1) : 0;
  req.ylabel_width2 = req.y_labels != 0 ? ylabel_width(longest2) : 0;
  req.xlabel_height = req.x_labels != 0 ? xlabel_height(longest_x) : 0;
  req.plot_width = req.width - req.ylabel_width - req.ylabel_width2 - req.left_margin -
                   req.right_margin;
  req.plot_height = req.height - req.xlabel_height - req.bottom_margin - req.top_margin;
  float scale[3] = {0, axis_scale(req.plot_height, max1), axis_scale(req.plot_height, max2)};
  req.scale = scale[1];

  // Frame and grid.
  const int top = req.top_margin;
  const int h = req.plot_height;
  const int yw = req.ylabel_width;
  const int xr = req.plot_width + yw;
  const int yl = req.y_labels;
  const int lx = req.left_margin;
  plain_line(req.im, yw, top, yw, top + h, req.axis);
  plain_line(req.im, xr, top, xr, top + h, req.axis);
  plain_line(req.im, yw, top, xr, top, req.grid);
  if (shows_top(yl)) {
    draw_text(req, lx, top - 5, t1.top);
    draw_text(req, xr + 5, top - 5, t2.top);
  }
  plain_line(req.im, yw, top + h / 4, xr, top + h / 4, req.grid);
  if (shows_quarters(yl)) {
    draw_text(req, lx, top + h / 4 - 5, t1.q3);
    draw_text(req, xr + 5, top + h / 4 - 5, t2.q3);
  }
  plain_line(req.im, yw, top + h / 2, xr, top + h / 2, req.grid);
  if (shows_half(yl)) {
    draw_text(req, lx, top + h / 2 - 5, t1.half);
    draw_text(req, xr + 5, top + h / 2 - 5, t2.half);
  }
  plain_line(req.im, yw, top + (3 * h) / 4, xr, top + (3 * h) / 4, req.grid);
  if (shows_quarters(yl)) {
    draw_text(req, lx, top + (3 * h) / 4 - 5, t1.q1);
    draw_text(req, xr + 5, top + (3 * h) / 4 - 5, t2.q1);
  }
  plain_line(req.im, yw, top + h, req.width - req.right_margin - req.ylabel_width2, top + h, req.axis);
  XLabelWalk xlabels(req, longest_x, req.height - req.bottom_margin);
  if (req.x_labels != 0) xlabels.first(yw + req.plot_width - 5, req.fields[0]);

  // Lines of series 1 and 2, always with brush and pattern.
  const int base = req.bottom_margin + req.xlabel_height;
  const int series = req.columns < 3 ? req.columns : 3;
  const ParsedRows& parsed = req.parsed;
  for (int r = R - 2; r >= 1; --r) {
    int x1 = row_x(r, R, req.plot_width, yw);
    int x2 = row_x(r + 1, R, req.plot_width, yw);
    if (req.x_labels != 0) xlabels.next(x1, parsed.label(r));
    for (int j = 1; j < series; ++j) {
      if (!parsed.present(r, j) || !parsed.present(r + 1, j)) continue;
      int y1 = value_y(req.height, base, scale[j], parsed.values(r)[j]);
      int y2 = value_y(req.height, base, scale[j], parsed.values(r + 1)[j]);
      styled_segment(req, brushes, j, x1, y1, x2, y2);
    }
  }
  // The maxima go back once the walk has read row 1: element 1 is the
  // first data row as well as the place of the right axis maximum.
  rows.write(0, t1.top);
  if (req.columns > 1) rows.write(1, t2.top);
  return ChartStatus::kSuccess;
}

}  // namespace velmira::charts
