// Area, thread and manhattan charts.
//
// "stackarea"/"stackarea2": the series stacked as filled bands, one step of
// plot width / (rows - 1) pixels per data row, flat or sloping from the
// previous row's level. "thread": one pixel per sample of a thread's state
// text, coloured by the state. "manhat": all series but the last as lines
// against a left axis, the last as a step line against a right axis, with
// fixed margins.
#include <cstring>

#include "velmira/charts/chart_text.h"
#include "velmira/charts/draw_routines.h"
#include "velmira/charts/layout.h"
#include "velmira/charts/pixel_lines.h"
#include "velmira/charts/series_brushes.h"
#include "velmira/charts/two_axis_scan.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"

namespace velmira::charts {

namespace {

constexpr std::size_t kThreadStateCap = 2048;  // 2,047 samples and a terminator

ChartStatus no_data_rows(ChartRequest& req) {
  return chart_failure(req, "No data rows: the table holds only its style row\n");
}

}  // namespace

ChartStatus drawstackedarea(ChartRequest& req, ChartRows& rows, bool sloped) {
  const int R = req.row_count;
  float max = 0;
  for (int r = 0; r < R; ++r) {
    if (!scan_row(req, rows, r)) return ChartStatus::kFailed;
    if (r == 0) {
      for (int j = 1; j < req.columns; ++j) {
        separatecolors(req, req.fields[j]);
        req.fill_colors[j] = gdImageColorAllocate(req.im, req.red, req.green, req.blue);
      }
      continue;
    }
    float total = 0;
    for (int j = 1; j < req.columns; ++j) total += field_number(req.fields[j]);
    if (r == 1 || total > max) max = total;
  }
  if (R < 2) return no_data_rows(req);

  // Axis maximum: the labels may show it divided and rounded up; the
  // bands keep the true maximum.
  const float true_max = max;
  if (req.label_divisor > 1) max = max / static_cast<float>(req.label_divisor);
  max = round_area_max(max, req.y_labels);
  char top_text[kValueTextCap];
  format_text(top_text, sizeof top_text, "%.0f", static_cast<double>(max));
  const int chars = text_chars(top_text);
  YLabelTexts t;
  format_ylabels(t, chars, max);
  rows.write(0, t.top);
  req.ylabel_width = req.y_labels != 0 ? ylabel_width(chars) : 2;
  req.xlabel_height = 0;
  req.plot_width = req.width - req.ylabel_width - req.left_margin - req.right_margin;
  req.plot_height = req.height - req.top_margin - req.bottom_margin;
  const int step = req.plot_width / (R - 1);
  if (req.label_divisor > 1) max = true_max;
  req.max = max;
  req.scale = axis_scale(req.plot_height, max);

  // Frame; no grid.
  const int top = req.top_margin;
  const int h = req.plot_height;
  const int yw = req.ylabel_width;
  const int yl = req.y_labels;
  plain_line(req.im, yw, top, yw, top + h, req.axis);
  if (shows_top(yl)) draw_text(req, req.left_margin, top - 5, t.top);
  if (shows_quarters(yl)) draw_text(req, req.left_margin, top + h / 4 - 5, t.q3);
  if (shows_half(yl)) draw_text(req, req.left_margin, top + h / 2 - 5, t.half);
  if (shows_quarters(yl)) draw_text(req, req.left_margin, top + (3 * h) / 4 - 5, t.q1);
  plain_line(req.im, yw, top + h, req.width - req.right_margin, top + h, req.axis);

  // Bands, row by row from the left. The previous row's running sums and
  // field texts shape the left edge of a sloped band; the first data row
  // has no previous row and uses its own level there.
  float prev_sum[kMaxSeries] = {};
  bool was_non_zero[kMaxSeries] = {};
  const int y0 = req.height - req.top_margin;  // baseline of the bands
  for (int r = 1; r < R; ++r) {
    const int xl = (r - 1) * step + yw + 1;
    const int xr = r * step + yw;
    if (!load_row(req, rows, r)) return chart_failure(req, "%d value is null\n", r);
    split_fields(req.work, req.columns, req.fields2);
    if (r == 1) {
      float s = 0;
      for (int j = 1; j < req.columns; ++j) {
        s += field_number(req.fields2[j]);
        prev_sum[j] = s;
      }
      std::memcpy(req.fields, req.fields2, sizeof req.fields);
    }
    int left_top = y0;
    int right_top = y0;
    float sum = 0;
    for (int j = 1; j < req.columns; ++j) {
      const float a = field_number(req.fields2[j]);
      sum += a;
      gdPoint p[4];
      p[0].x = xl;
      p[0].y = left_top - 1;  // one pixel above the top of the series below
      p[3].x = xr;
      p[3].y = right_top - 1;
      right_top = y0 - trunc_int(req.scale * sum);
      left_top = sloped ? y0 - trunc_int(req.scale * prev_sum[j]) : right_top;
      const bool both = req.fields[j][0] != '\0' && req.fields2[j][0] != '\0';
      const bool draw = both && (a != 0 || (sloped && was_non_zero[j]));
      if (both) was_non_zero[j] = a != 0;
      if (draw) {
        // A band is at least one pixel high; the limited tops are also
        // where the next series starts.
        if (right_top > p[0].y) right_top = p[0].y;
        if (left_top > p[3].y) left_top = p[3].y;
      }
      p[2].x = xr;
      p[2].y = right_top;
      p[1].x = xl;
      p[1].y = left_top;
      if (draw) {
        if (step == 1) {
          plain_line(req.im, xl, p[0].y, xl, left_top, req.fill_colors[j]);
        } else {
          gdImageFilledPolygon(req.im, p, 4, req.fill_colors[j]);
        }
      }
      prev_sum[j] = sum;
      std::memcpy(req.fields[j], req.fields2[j], kFieldCap);
    }
  }
  for (int y : {top, top + h / 4, top + h / 2, top + (3 * h) / 4}) {
    plain_line(req.im, yw - 2, y, yw, y, req.axis);
  }
  return ChartStatus::kSuccess;
}

ChartStatus drawthread(ChartRequest& req, ChartRows& rows) {
  if (!load_row(req, rows, 1)) return chart_failure(req, "%d value is null\n", 1);
  char state[kThreadStateCap];
  copy_text(state, sizeof state, req.work);
  const int n = text_chars(state);
  // A strip of width 0 has no PNG form.
  if (n == 0) return chart_failure(req, "Empty thread state: no samples to draw\n");
  const long long strip = static_cast<long long>(n) * req.width;
  if (!image_size_allowed(req, strip, 1)) return ChartStatus::kFailed;
  req.im = gdImageCreate(static_cast<int>(strip), 1);
  if (req.im == nullptr) {
    return chart_failure(req, "Unable to create an image of %lld x 1 pixels\n", strip);
  }
  gdImageColorAllocate(req.im, 255, 255, 255);  // colour 0 and the background

  if (!load_row(req, rows, 0)) return chart_failure(req, "%d value is null\n", 0);
  const int count = count_fields(req.work);
  if (count < req.columns) {
    return chart_failure(req, "Only %d of %d values passed\n", count, req.columns);
  }
  split_fields(req.work, req.columns, req.fields);
  for (int j = 1; j < req.columns; ++j) {
    separatecolors(req, req.fields[j]);
    gdImageColorAllocate(req.im, req.red, req.green, req.blue);
  }
  for (int i = 0; i < n; ++i) {
    unsigned c = static_cast<unsigned>(state[i] - '0');
    if (c >= static_cast<unsigned>(req.columns)) {
      cons_msg("yolchart ERR: Invalid thread color [%d] %c %u > %d, using white\n", i, state[i], c,
               req.columns);
      c = 0;
    }
    gdImageSetPixel(req.im, i, 0, static_cast<int>(c));
  }
  return ChartStatus::kSuccess;
}

ChartStatus drawmanhattan(ChartRequest& req, ChartRows& rows) {
  SeriesBrushes brushes;
  const int R = req.row_count;
  const int last = req.columns - 1;  // the step series, against the right axis
  TwoAxisScan scan;
  if (!scan_two_axes(req, rows, brushes, last, last, &scan)) return ChartStatus::kFailed;
  const float max1 = scan.max1, max2 = scan.max2;
  const int longest1 = scan.longest1, longest2 = scan.longest2, longest_x = scan.longest_x;
  if (R < 2) return no_data_rows(req);

  // Layout: margins, yLabels and xLabels do not apply.
  YLabelTexts t1, t2;
  format_ylabels(t1, longest1, max1);
  format_ylabels(t2, longest1, max2);
  const int yw = ylabel_width(longest1);
  const int yr = ylabel_width(longest2);
  req.ylabel_width = yw;
  req.ylabel_width2 = yr;
  req.xlabel_height = xlabel_height(longest_x);
  req.plot_width = req.width - yw - yr - 20;
  req.plot_height = req.height - req.xlabel_height - 20;
  req.max = max1;
  const int h = req.plot_height;
  const float scale1 = axis_scale(h, max1);
  const float scale2 = axis_scale(h, max2);
  req.scale = scale1;

  // Frame.
  const int xr = req.plot_width + yw;
  plain_line(req.im, yw, 10, yw, h + 10, req.axis);
  plain_line(req.im, xr, 10, xr, h + 10, req.axis);
  plain_line(req.im, yw - 5, 10, yw, 10, req.axis);
  plain_line(req.im, xr, 10, xr + 5, 10, req.axis);
  draw_text(req, 10, 5, t1.top);
  draw_text(req, xr + 5, 5, t2.top);
  int y = 10 + h / 4;
  plain_line(req.im, yw - 5, y, yw, y, req.axis);
  plain_line(req.im, xr, y, xr + 5, y, req.axis);
  draw_text(req, 10, y - 5, t1.q3);
  draw_text(req, xr + 5, y - 5, t2.q3);
  y = 10 + h / 2;
  plain_line(req.im, yw - 5, y, yw, y, req.axis);
  plain_line(req.im, xr, y, xr + 5, y, req.axis);
  draw_text(req, 10, y - 5, t1.half);
  draw_text(req, xr + 5, y - 5, t2.half);
  y = 10 + (3 * h) / 4;
  plain_line(req.im, xr, y, xr + 5, y, req.axis);
  plain_line(req.im, yw - 5, y, yw, y, req.axis);
  draw_text(req, 10, y - 5, t1.q1);
  draw_text(req, xr + 5, y - 5, t2.q1);
  plain_line(req.im, yw, h + 10, req.width - yr - 10, h + 10, req.axis);
  XLabelWalk xlabels(req, longest_x, req.height - 10);
  xlabels.first(yw + req.plot_width - 5, req.fields[0]);

  // Lines from the right: each segment joins row r and row r + 1.
  const int base = req.xlabel_height + 10;
  const ParsedRows& parsed = req.parsed;
  for (int r = R - 2; r >= 1; --r) {
    int x1 = row_x(r, R, req.plot_width, yw);
    int x2 = row_x(r + 1, R, req.plot_width, yw);
    xlabels.next(x1, parsed.label(r));
    const float* left = parsed.values(r);
    const float* right = parsed.values(r + 1);
    for (int j = 1; j < last; ++j) {
      if (!parsed.present(r, j) || !parsed.present(r + 1, j)) continue;
      styled_segment(req, brushes, j, x1, value_y(req.height, base, scale1, left[j]), x2,
                     value_y(req.height, base, scale1, right[j]));
    }
    if (last >= 1 && parsed.present(r, last) && parsed.present(r + 1, last)) {
      int y1 = value_y(req.height, base, scale2, left[last]);
      int y2 = value_y(req.height, base, scale2, right[last]);
      styled_segment(req, brushes, last, x1, y2, x2, y2);
      if (y1 != y2) styled_segment(req, brushes, last, x1, y1, x1, y2);
    }
  }
  return ChartStatus::kSuccess;
}

}  // namespace velmira::charts
