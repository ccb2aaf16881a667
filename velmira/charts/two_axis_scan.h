// The first pass of the charts with a left and a right Y axis ("line2",
// "manhat"): the maxima and the longest texts of each axis over the whole
// table.
#pragma once

#include "velmira/charts/chart_request.h"
#include "velmira/charts/series_brushes.h"

namespace velmira::charts {

struct TwoAxisScan {
  float max1 = 0;     // the left axis' largest value
  float max2 = 0;     // the right axis' largest value
  int longest1 = 0;   // characters of the longest left-axis value text
  int longest2 = 0;   // characters of the longest right-axis value text
  int longest_x = 0;  // characters of the longest X label (column 0)
};

// Reads rows 0..row_count-1: row 0 makes the series' brushes, each data
// row is split into req.fields with its numbers in req.values and kept
// in req.parsed. The left
// axis covers columns 1..left_end-1, the right axis column right (none when
// right is below 1); both start from data row 1, the left one from its
// column 1. False with the failure text in req.msg; a table without data
// rows scans as all zeros, left for the caller to refuse.
bool scan_two_axes(ChartRequest& req, ChartRows& rows, SeriesBrushes& brushes, int left_end, int right,
                   TwoAxisScan* scan);

}  // namespace velmira::charts
