// The maxima and longest texts of the two-axis charts.
#include "velmira/charts/two_axis_scan.h"

#include "velmira/charts/draw_routines.h"
#include "velmira/charts/field_list.h"

namespace velmira::charts {

bool scan_two_axes(ChartRequest& req, ChartRows& rows, SeriesBrushes& brushes, int left_end, int right,
                   TwoAxisScan* scan) {
  TwoAxisScan s;
  req.parsed.reset(req.row_count, req.columns);
  for (int r = 0; r < req.row_count; ++r) {
    if (!scan_row(req, rows, r)) return false;
    if (r == 0) {
      if (!brushes.make(req, false)) return false;
      continue;
    }
    for (int j = 1; j < req.columns; ++j) req.values[j] = field_number(req.fields[j]);
    req.parsed.keep(r, req.fields, req.values);
    if (r == 1) {
      s.max1 = field_number(req.fields[1]);
      s.longest1 = text_chars(req.fields[1]);
      if (right >= 1) {
        s.max2 = field_number(req.fields[right]);
        s.longest2 = text_chars(req.fields[right]);
      }
      s.longest_x = text_chars(req.fields[0]);
    }
    for (int j = 1; j < left_end; ++j) {
      const float v = field_number(req.fields[j]);
      if (v > s.max1) s.max1 = v;
      if (text_chars(req.fields[j]) > s.longest1) s.longest1 = text_chars(req.fields[j]);
    }
    if (right >= 1) {
      const float v = field_number(req.fields[right]);
      if (v > s.max2) s.max2 = v;
      if (text_chars(req.fields[right]) > s.longest2) s.longest2 = text_chars(req.fields[right]);
    }
    if (text_chars(req.fields[0]) > s.longest_x) s.longest_x = text_chars(req.fields[0]);
  }
  *scan = s;
  return true;
}

}  // namespace velmira::charts
