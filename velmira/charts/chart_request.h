// One chart request (yolimg.crChart): its arguments, the state that every
// drawing routine shares for the duration of one call, and the entry
// point. Nothing of a ChartRequest outlives its call; the only state shared
// between calls is the image store (image_store.h).
//
// Thread-safe: any number of threads may run cr_chart at once.
#pragma once

#include <gd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "velmira/charts/chart_rows.h"
#include "velmira/charts/field_list.h"
#include "velmira/charts/parsed_rows.h"
#include "velmira/charts/styling.h"

namespace velmira::charts {

// Message buffer: a failure text, cut at 210 characters.
constexpr std::size_t kChartMsgCap = 211;
// Every result text of cr_chart fits here.
constexpr std::size_t kChartResultCap = kChartMsgCap;

constexpr int kCharUnit = 5;
// Largest image, in pixels, that a request may ask for. It keeps one
// request's true-colour image (4 bytes a pixel) at 64 MB and every pixel
// count inside int.
constexpr long long kMaxImagePixels = 4096LL * 4096LL;

constexpr int kPaletteEntries = 9;

enum class ChartKind { kLegend = 0, kBar = 1, kPie = 2, kLine = 3, kLine2 = 4,
                       kManhattan = 5, kArea = 6, kThread = 7 };

// The arguments of crChart after conversion from Java. Texts may be null.
// The six layout values count only with their low 16 bits.
struct ChartArgs {
  const char* file = nullptr;  // null or empty: store mode
  const char* type = nullptr;
  int width = 0;
  int height = 0;
  int columns = 0;
  const char* labels = nullptr;
  int left_margin = 0, right_margin = 0, top_margin = 0, bottom_margin = 0;
  int y_labels = 0;
  int x_labels = 0;
  int border = 0;
  int label_divisor = 0;
};

struct ChartRequest {
  // Output.
  gdImagePtr im = nullptr;
  std::FILE* out = nullptr;  // null in store mode
  ChartKind kind = ChartKind::kLegend;
  bool sloped = false;  // "stackarea2"

  // Arguments.
  int width = 0, height = 0, columns = 0;
  std::uint16_t left_margin = 0, right_margin = 0, top_margin = 0, bottom_margin = 0;
  std::uint16_t y_labels = 0, x_labels = 0;
  int label_divisor = 0;
  int row_count = 0;

  // Text slots: labels, the current row, a second row.
  FieldSlots labels{};
  FieldSlots fields{};
  FieldSlots fields2{};

  // Numbers of the current and the second row; axis values.
  float values[kMaxSeries] = {};
  float values2[kMaxSeries] = {};
  float min = 0, max = 0, scale = 0;

  // Styles and colours.
  SeriesStyle styles[kMaxSeries];
  int red = 0, green = 0, blue = 0;  // last parsed colour
  int series_colors[kMaxSeries] = {};
  int fill_colors[kMaxSeries] = {};
  int background = 0, grid = 0, axis = 0, text = 0;
  int palette_fill[kPaletteEntries] = {};
  int palette_shade[kPaletteEntries] = {};

  // Layout integers.
  int char_unit = kCharUnit;
  int ylabel_width = 0, ylabel_width2 = 0, xlabel_height = 0;
  int plot_width = 0, plot_height = 0;
  int longest_value = 0, longest_xlabel = 0;

  // Data rows of the line-like charts, filled by their first pass.
  ParsedRows parsed;

  char work[kWorkBufSize] = {};
  char msg[kChartMsgCap] = {};
};

// Draws one chart and writes its PNG to args.file or into the image store.
// result receives the result text: "Success : Image created" (file mode),
// the image id in decimal (store mode), "ERROR" (store mode failure) or the
// failure text (file mode). Every message is also reported on the console
// message channel. A file that was opened is closed on every path; after a
// failure it stays behind empty.
void cr_chart(const ChartArgs& args, ChartRows& rows, char* result, std::size_t cap);

// The checks and the drawing of cr_chart without its output: validates
// args, creates req.im and draws the chart. False, with the result text in
// result and the message reported, when the request ends before output.
// req.out (null for store mode) is the file cr_chart opened. The caller
// destroys req.im on every path.
bool draw_request(const ChartArgs& args, ChartRows& rows, ChartRequest& req, char* result,
                  std::size_t cap);

}  // namespace velmira::charts
