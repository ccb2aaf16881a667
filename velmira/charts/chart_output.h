// PNG output of a chart: the image drawn by libgd is written as a PNG
// (ISO/IEC 15948) by hand, its rows unfiltered (filter type NONE) and
// compressed whole by png_deflate, to a file or to bytes for the image
// store. A chart of at most 256 colours, which every line-like chart is,
// goes out as a palette PNG of the same pixels: a third of the octets of
// RGB for the compressor.
#pragma once

#include <gd.h>

#include <cstdio>

namespace velmira::charts {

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
