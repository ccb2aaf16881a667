// The chart PNG encoder against libgd's own: for every chart type the image
// drawn by a request is encoded both ways, both PNGs are decoded by libgd
// and every pixel must match. Also the background fill and a palette with
// a transparent entry.
#include <gd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "chart_test_util.h"
#include "velmira/charts/chart_output.h"

namespace velmira::testing {
namespace {

Image decode(const void* png, int size) {
  return Image(gdImageCreateFromPngPtr(size, const_cast<void*>(png)));
}

// Encodes im with the chart encoder and with libgd's; both must decode to
// the same size and pixels (a true-colour chart of few colours comes back
// as a palette image, of the same colours).
void expect_same_pixels(gdImagePtr im, const std::string& what) {
  int ours_size = 0;
  void* ours = charts::encode_png(im, &ours_size);
  ASSERT_NE(ours, nullptr) << what;
  int gd_size = 0;
  void* theirs = gdImagePngPtrEx(im, &gd_size, 6);
  ASSERT_NE(theirs, nullptr) << what;
  Image a = decode(ours, ours_size);
  Image b = decode(theirs, gd_size);
  std::free(ours);
  gdFree(theirs);
  ASSERT_NE(a, nullptr) << what;
  ASSERT_NE(b, nullptr) << what;
  ASSERT_EQ(gdImageSX(a.get()), gdImageSX(b.get())) << what;
  ASSERT_EQ(gdImageSY(a.get()), gdImageSY(b.get())) << what;
  int differing = 0;
  for (int y = 0; y < gdImageSY(a.get()); ++y) {
    for (int x = 0; x < gdImageSX(a.get()); ++x) {
      if (gdImageGetTrueColorPixel(a.get(), x, y) != gdImageGetTrueColorPixel(b.get(), x, y)) {
        ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 0) << what;
}

Rows line_rows(int rows, int series) {
  Rows out;
  std::string styles = "t|";
  const char* colours[] = {"3366CC", "DC3912", "FF9900", "109618"};
  for (int j = 0; j < series; ++j) styles += std::string(colours[j % 4]) + std::to_string(j % 4 + 1) + "|";
  out.push_back(styles);
  for (int r = 0; r < rows; ++r) {
    std::string row = std::to_string(r);
    for (int j = 0; j < series; ++j) row += "|" + std::to_string((r * 37 + j * 53) % 97);
    out.push_back(row + "|");
  }
  return out;
}

TEST(PngEncoding, EveryChartTypeDecodesToLibgdsPixels) {
  struct Case {
    const char* type;
    int width, height, columns;
    const char* labels;
    Rows rows;
  } cases[] = {
      {"line", 400, 200, 4, "t|a|b|c|", line_rows(50, 3)},
      {"line2", 400, 200, 3, "t|a|b|", line_rows(40, 2)},
      {"manhat", 300, 200, 3, "t|a|b|", line_rows(30, 2)},
      {"stackarea", 300, 150, 4, "t|a|b|c|", line_rows(25, 3)},
      {"stackarea2", 300, 150, 4, "t|a|b|c|", line_rows(25, 3)},
      {"bar", 500, 250, 10, "A|B|C|D|E|F|G|H|I|J|", {std::string("5|9|3|7|1|8|2|6|4|10|")}},
      {"pie", 400, 300, 4, "a|b|c|d|", {std::string("10|20|5|40|")}},
      {"thread", 3, 50, 4, "a|b|c|d|", {std::string("-|FF0000|00FF00|0000FF|"), std::string("0123012")}},
      {"legend", 40, 500, 1, "FF000031|", {std::string("")}},
  };
  for (const Case& c : cases) {
    charts::ChartArgs a = args(c.type, c.width, c.height, c.columns, c.labels);
    a.y_labels = 4;
    a.x_labels = 1;
    a.border = 1;
    a.top_margin = 10;
    a.bottom_margin = 10;
    charts::StringRows rows(c.rows);
    charts::ChartRequest req;
    char result[charts::kChartResultCap] = {};
    bool drawn = charts::draw_request(a, rows, req, result, sizeof result);
    EXPECT_TRUE(drawn) << c.type << ": " << result;
    if (req.im != nullptr) {
      expect_same_pixels(req.im, c.type);
      gdImageDestroy(req.im);
    }
  }
}

TEST(PngEncoding, PaletteWithTransparencyAndFilledBackground) {
  Image palette(gdImageCreate(37, 5));
  gdImageColorAllocate(palette.get(), 255, 255, 255);
  int red = gdImageColorAllocate(palette.get(), 255, 0, 0);
  int glass = gdImageColorAllocateAlpha(palette.get(), 0, 0, 255, 64);
  gdImageColorTransparent(palette.get(), red);
  gdImageLine(palette.get(), 0, 0, 36, 4, red);
  gdImageLine(palette.get(), 0, 4, 36, 0, glass);
  expect_same_pixels(palette.get(), "palette");

  Image filled(gdImageCreateTrueColor(123, 7));
  charts::fill_image(filled.get(), 0x3366CC);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 123; ++x) ASSERT_EQ(gdImageGetTrueColorPixel(filled.get(), x, y), 0x3366CC);
  }
  gdImageSetPixel(filled.get(), 5, 5, 0x010203);
  expect_same_pixels(filled.get(), "true colour, 2 colours");

  // 256 colours still make a palette, 257 do not.
  for (int colours : {256, 257, 123 * 7}) {
    for (int i = 0; i < 123 * 7; ++i) {
      gdImageSetPixel(filled.get(), i % 123, i / 123, (i % colours) * 0x010305);
    }
    expect_same_pixels(filled.get(), "true colour, " + std::to_string(colours) + " colours");
  }
}

}  // namespace
}  // namespace velmira::testing
