// PNG output of a chart: the image drawn by libgd is encoded with libpng,
// one fixed row filter and one zlib level, to a file or to bytes for the
// image store. libgd's own encoder tries every row filter on every row of
// a true-colour image, which costs more than drawing the chart.
#pragma once

#include <gd.h>

#include <cstdio>

namespace velmira::charts {

// zlib level and strategy and row filter of every chart PNG, chosen by
// measurement on the 800x300 line chart of 1,000 rows: see chart_output.cpp.
extern const int kChartPngLevel;
extern const int kChartPngFilter;    // a PNG_FILTER_* flag
extern const int kChartPngStrategy;  // a zlib Z_* strategy

// Fills every pixel of a true-colour image with colour, a row at a time.
void fill_image(gdImagePtr im, int colour);

// PNG bytes of im (true-colour or palette), allocated with malloc (release
// with std::free), and their count in *size; null (and *size 0) when
// encoding failed. A true-colour image of at most 256 colours is written as
// a palette PNG of the same pixels.
void* encode_png(gdImagePtr im, int* size);

// Writes im as PNG to out. False when encoding or writing failed.
bool write_png_file(gdImagePtr im, std::FILE* out);

}  // namespace velmira::charts
