// Test helpers for the charts: run one request in store mode through
// cr_chart, decode the stored PNG with libgd, and compare text on it with
// text rendered by libgd's own font.
#pragma once

#include <gd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmira/charts/chart_request.h"
#include "velmira/charts/string_rows.h"

namespace velmira::testing {

struct GdImageDeleter {
  void operator()(gdImagePtr im) const {
    if (im != nullptr) gdImageDestroy(im);
  }
};
using Image = std::unique_ptr<gdImage, GdImageDeleter>;

using Rows = std::vector<std::optional<std::string>>;

// A request with the usual defaults; tests change what they need.
// Twenty labels unless told, so that no label warning is reported.
charts::ChartArgs args(const char* type, int width, int height, int columns,
               const char* labels = "a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|");

struct Drawn {
  std::string result;  // the result text of cr_chart
  Image image;         // decoded PNG, null when nothing was stored
  Rows rows;           // the table after the call
};

// Draws in store mode and decodes the stored image.
Drawn draw(const charts::ChartArgs& a, Rows rows);

// Fetches and decodes a stored image; null when getimage refuses the id.
Image fetch(int id);

// 0xRRGGBB of a pixel.
int pixel(const Image& im, int x, int y);

// True when, inside the box of `text` drawn with the medium bold font at
// (x, y), exactly the pixels of the glyphs have the text colour 0x606060.
bool text_at(const Image& im, int x, int y, const std::string& text);

// True when no pixel of the box w x h at (x, y) has the text colour.
bool no_text_in(const Image& im, int x, int y, int w, int h);

constexpr int kTextColour = 0x606060;
constexpr int kAxisColour = 0x7F7F7F;
constexpr int kWhite = 0xFFFFFF;

}  // namespace velmira::testing
