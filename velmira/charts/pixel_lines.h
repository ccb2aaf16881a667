// One-pixel lines written straight into the rows of a true-colour libgd
// image, pixel for pixel what gdImageLine draws at thickness 1 with a plain
// colour and with gdAntiAliased (the soft edge, in the image's anti-aliasing
// colour). The chart routines draw their thin lines with these; libgd keeps
// everything else (text, fills, brushes, 3-D shapes).
//
// A line that libgd would clip (an end outside the clipping rectangle), an
// image that is not true colour, a thickness other than 1 or a colour that
// is not opaque goes to gdImageLine itself, so the result never differs.
//
// Thread-safe for different images; one image is drawn by one thread.
#pragma once

#include <gd.h>

namespace velmira::charts {

// The line (x1, y1)-(x2, y2), both ends included, in colour (a true-colour
// value as libgd allocates it).
void plain_line(gdImagePtr im, int x1, int y1, int x2, int y2, int colour);

// The soft edge of that line: the pixel on the line and the one below it
// (right of it on steep lines) blended with im->AA_color by the distance
// to the exact line.
void soft_edge(gdImagePtr im, int x1, int y1, int x2, int y2);

// Process-wide switch for the pixel-identity tests and the benchmarks:
// while on, both calls above hand every line to gdImageLine. Off by
// default.
void set_gd_lines(bool on);
bool gd_lines();

}  // namespace velmira::charts
