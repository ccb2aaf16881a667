// Series styles: the style string of a series (colour RRGGBB, size digit,
// pattern digit) and its three parsers.
//
//   position  0..5    6            7
//             RRGGBB  size-1 0..9  pattern '0' (3 off, 5 on) or '1' (2 off, 2 on)
#pragma once

#include <cstdint>

namespace velmira::charts {

struct ChartRequest;

constexpr int kPatternSteps = 8;

struct SeriesStyle {
  int red = 0, green = 0, blue = 0;
  std::uint16_t size = 1;   // line width / brush side, 1..10 pixels
  std::uint16_t plain = 1;  // 1: the style string has no pattern position
  int pattern[kPatternSteps] = {1, 1, 1, 1, 1, 1, 1, 1};  // 1 = draw
};

// Sets req.red, req.green, req.blue (the last parsed colour) from
// positions 0..5; only 0-9 and upper-case A-F are digits, anything else
// (also a position past the end) counts 0.
void separatecolors(ChartRequest& req, const char* style);

// Sets the size of series n: digit at position 6 plus 1, else 1.
void separatesize(ChartRequest& req, const char* style, int n);

// Sets the plain flag and the pattern of series n. Shorter than 8
// characters: plain, solid. Otherwise not plain; '0' and '1' at position 7
// select their patterns, any other character draws solid.
void separatestyle(ChartRequest& req, const char* style, int n);

// The colour of the last parse as 0xRRGGBB.
int last_colour_rgb(const ChartRequest& req);

}  // namespace velmira::charts
