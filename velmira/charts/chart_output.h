// PNG output of a chart: encoding with libgd at the compression level the
// charts use, to a file or to bytes for the image store.
#pragma once

#include <gd.h>

#include <cstdio>

namespace velmira {

// zlib level of every chart PNG. Encoding dominates a chart's time at
// zlib's default level; on an 800x300 line chart level 2 encodes about a
// third faster, for a PNG of about 11 KB instead of 6 KB.
constexpr int kChartPngLevel = 2;

// PNG bytes of im, allocated by libgd (release with gdFree), and their
// count in *size; null (and *size 0) when encoding failed.
void* encode_png(gdImagePtr im, int* size);

// Writes im as PNG to out. False when encoding or writing failed.
bool write_png_file(gdImagePtr im, std::FILE* out);

}  // namespace velmira
