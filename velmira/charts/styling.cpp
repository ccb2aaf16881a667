// Style string parsers.
#include "velmira/charts/styling.h"

#include <cstring>

#include "velmira/charts/chart_request.h"

namespace velmira::charts {

namespace {

// Splits a style string by position into colour, size and pattern. The colour goes into the
// request itself, where last_colour_rgb packs it and the next parse overwrites it, while size and
// pattern go to the entry of series n. Null reads as empty text, and short strings fall back to
// black, size 1 and a solid line.
constexpr int kDashPattern[kPatternSteps] = {0, 0, 0, 1, 1, 1, 1, 1};  // '0'
constexpr int kDotPattern[kPatternSteps] = {0, 0, 1, 1, 0, 0, 1, 1};   // '1'
constexpr int kSolidPattern[kPatternSteps] = {1, 1, 1, 1, 1, 1, 1, 1};

int hex_digit(char c) {
  if (c >= 'A' && c <= 'F') return c - 55;
  if (c >= '0' && c <= '9') return c - 48;
  return 0;
}

}  // namespace

void separatecolors(ChartRequest& req, const char* style) {
  if (style == nullptr) style = "";
  std::size_t len = std::strlen(style);
  int comp[3];
  for (std::size_t c = 0; c < 3; ++c) {
    char hi = 2 * c < len ? style[2 * c] : '\0';
    char lo = 2 * c + 1 < len ? style[2 * c + 1] : '\0';
    // Two digits make one component: "1A" gives 1 * 16 + 10 = 26.
    comp[c] = hex_digit(hi) * 16 + hex_digit(lo);
  }
  req.red = comp[0];
  req.green = comp[1];
  req.blue = comp[2];
}

void separatesize(ChartRequest& req, const char* style, int n) {
  if (style == nullptr) style = "";
  SeriesStyle& s = req.styles[n];
  // The length test comes first, so position 6 is read only when it exists; '0' gives 1 and '9'
  // gives 10.
  if (std::strlen(style) > 6 && style[6] >= '0' && style[6] <= '9') {
    s.size = static_cast<std::uint16_t>(style[6] - '0' + 1);
  } else {
    s.size = 1;
  }
}

void separatestyle(ChartRequest& req, const char* style, int n) {
  if (style == nullptr) style = "";
  SeriesStyle& s = req.styles[n];
  const int* pattern = kSolidPattern;
  if (std::strlen(style) < 8) {
    s.plain = 1;
  } else {
    s.plain = 0;
    if (style[7] == '0') pattern = kDashPattern;
    if (style[7] == '1') pattern = kDotPattern;
  }
  std::memcpy(s.pattern, pattern, sizeof s.pattern);
}

int last_colour_rgb(const ChartRequest& req) {
  return (req.red << 16) | (req.green << 8) | req.blue;
}

}  // namespace velmira::charts
