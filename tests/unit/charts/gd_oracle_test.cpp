// The charts' own thin lines against libgd's: every chart type is drawn
// once with libgd drawing every line (the oracle) and once the usual way,
// over a table of sizes, styles and data, and every pixel must match; the
// PNG of each chart, decoded by libpng, must give the oracle's pixels, as
// must libgd's own PNG of the oracle image.
#include <gd.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chart_test_util.h"
#include "velmira/charts/chart_output.h"
#include "velmira/charts/pixel_lines.h"

namespace velmira::testing {
namespace {

// Turns libgd lines on for one scope.
class GdLines {
 public:
  GdLines() { charts::set_gd_lines(true); }
  ~GdLines() { charts::set_gd_lines(false); }
  GdLines(const GdLines&) = delete;
  GdLines& operator=(const GdLines&) = delete;
};

using Pixels = std::vector<int>;  // 0xRRGGBB, row by row

Pixels pixels_of(gdImagePtr im) {
  Pixels out;
  for (int y = 0; y < gdImageSY(im); ++y) {
    for (int x = 0; x < gdImageSX(im); ++x) out.push_back(gdImageGetTrueColorPixel(im, x, y) & 0xFFFFFF);
  }
  return out;
}

// RGB pixels of a PNG decoded by libpng; empty when it does not decode.
Pixels decode_with_libpng(const void* png, int size, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png, static_cast<std::size_t>(size))) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  Pixels out;
  for (std::size_t i = 0; i + 2 < buf.size(); i += 3)
    out.push_back(buf[i] << 16 | buf[i + 1] << 8 | buf[i + 2]);
  return out;
}

// First differing pixel as "x,y: got G want W", empty when equal.
std::string first_difference(const Pixels& got, const Pixels& want, int width) {
  if (got.size() != want.size()) {
    return "size " + std::to_string(got.size()) + " want " + std::to_string(want.size());
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      char text[80];
      std::snprintf(text, sizeof text, "%d,%d: got %06X want %06X", static_cast<int>(i % width),
                    static_cast<int>(i / width), got[i], want[i]);
      return text;
    }
  }
  return "";
}

// Lines between random points (some beyond the image, so that libgd
// clips them first) on random backgrounds, plain and soft, with the image's own
// anti-aliasing colour and with one set; compared after every line.
TEST(ThinLines, EveryPixelAsLibgdDrawsIt) {
  std::mt19937 rng(27);
  auto colour = [&] { return rng() % 5 == 0 ? 0 : static_cast<int>(rng() & 0xFFFFFF); };
  for (int image = 0; image < 3000; ++image) {
    const int w = 1 + static_cast<int>(rng() % 70);
    const int h = 1 + static_cast<int>(rng() % 70);
    Image ours(gdImageCreateTrueColor(w, h));
    Image theirs(gdImageCreateTrueColor(w, h));
    const int background = colour();
    charts::fill_image(ours.get(), background);
    charts::fill_image(theirs.get(), background);
    if (rng() % 2 == 0) {
      const int aa = colour();
      gdImageSetAntiAliased(ours.get(), aa);
      gdImageSetAntiAliased(theirs.get(), aa);
    }
    for (int line = 0; line < 8; ++line) {
      // Ends just beyond the edges, or far beyond (crossing the image).
      const int reach = rng() % 2 == 0 ? 6 : 2 * std::max(w, h);
      auto at = [&](int size) { return static_cast<int>(rng() % (size + 2 * reach)) - reach; };
      const int x1 = at(w), y1 = at(h), x2 = at(w), y2 = at(h);
      const bool soft = rng() % 2 == 0;
      const int c = colour();
      if (soft) {
        charts::soft_edge(ours.get(), x1, y1, x2, y2);
        gdImageLine(theirs.get(), x1, y1, x2, y2, gdAntiAliased);
      } else {
        charts::plain_line(ours.get(), x1, y1, x2, y2, c);
        gdImageLine(theirs.get(), x1, y1, x2, y2, c);
      }
      const std::string diff = first_difference(pixels_of(ours.get()), pixels_of(theirs.get()), w);
      ASSERT_EQ(diff, "") << "image " << image << " " << w << "x" << h << (soft ? " soft" : " plain")
                          << " line (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";
    }
  }
}

struct Drawing {
  bool drawn = false;
  std::string result;
  Rows rows;
  Pixels pixels;
  int width = 0, height = 0;
  std::vector<unsigned char> png;  // encode_png of the image
};

Drawing draw_once(const charts::ChartArgs& a, const Rows& table) {
  charts::StringRows rows(table);
  charts::ChartRequest req;
  char result[charts::kChartResultCap] = {};
  Drawing d;
  d.drawn = charts::draw_request(a, rows, req, result, sizeof result);
  d.result = result;
  d.rows = rows.rows();
  if (req.im != nullptr) {
    d.pixels = pixels_of(req.im);
    d.width = gdImageSX(req.im);
    d.height = gdImageSY(req.im);
    int size = 0;
    void* png = charts::encode_png(req.im, &size);
    if (png != nullptr)
      d.png.assign(static_cast<unsigned char*>(png), static_cast<unsigned char*>(png) + size);
    std::free(png);
    if (charts::gd_lines()) {
      // libgd's own PNG of the oracle image.
      int gd_size = 0;
      void* theirs = gdImagePngPtr(req.im, &gd_size);
      int w = 0, h = 0;
      Pixels decoded = theirs != nullptr ? decode_with_libpng(theirs, gd_size, &w, &h) : Pixels{};
      gdFree(theirs);
      EXPECT_EQ(first_difference(decoded, d.pixels, d.width), "") << "libgd's own PNG";
    }
    gdImageDestroy(req.im);
  }
  return d;
}

// A table: row 0 the styles, then `rows` data rows of `series` values
// drawn from the seed; every seventh value of series 2 is left empty and,
// with negatives, some values lie below zero.
Rows table(const std::string& styles, int rows, int series, unsigned seed, bool negatives) {
  std::mt19937 rng(seed);
  Rows out = {styles};
  for (int r = 0; r < rows; ++r) {
    std::string row = "L" + std::to_string(r * 13 % 1000);
    for (int j = 1; j <= series; ++j) {
      long v = static_cast<long>(rng() % 1000);
      if (negatives && rng() % 9 == 0) v = -v;
      row += "|";
      if (!(j == 2 && r % 7 == 3)) row += std::to_string(v);
    }
    out.push_back(row + "|");
  }
  return out;
}

// Smooth series, as metrics over time mostly are: their soft edges fit a
// palette.
Rows smooth_table(const std::string& styles, int rows, int series) {
  Rows out = {styles};
  for (int r = 0; r < rows; ++r) {
    std::string row = std::to_string(r / 60 % 24) + ":" + std::to_string(r % 60);
    for (int j = 0; j < series; ++j) {
      row += "|" + std::to_string(
                       static_cast<int>(500 + 400 * std::sin(r / 40.0 + j * 1.7) + (r * 37 + j * 11) % 60));
    }
    out.push_back(row + "|");
  }
  return out;
}

TEST(ChartOracle, EveryChartTypeMatchesLibgdPixelForPixel) {
  struct Case {
    const char* name;
    const char* type;
    int width, height, columns;
    int right_margin;  // 0: the last row lies on the image's right edge, beyond it
    Rows rows;
  } cases[] = {
      {"line thin, smooth", "line", 800, 300, 5, 10,
       smooth_table("t|3366CC0|DC39120|FF99000|1096180|", 1000, 4)},
      {"line thin, smooth, right edge", "line", 800, 300, 3, 0, smooth_table("t|3366CC|DC3912|", 500, 2)},
      {"line thin", "line", 800, 300, 5, 10, table("t|3366CC0|DC39120|FF99000|1096180|", 1000, 4, 1, false)},
      {"line thin, few rows", "line", 320, 120, 3, 10, table("t|3366CC|DC3912|", 6, 2, 2, false)},
      {"line thin, below zero", "line", 400, 200, 4, 10, table("t|3366CC|000000|FF9900|", 300, 3, 3, true)},
      {"line thin, right edge", "line", 300, 150, 3, 0, table("t|3366CC|DC3912|", 40, 2, 4, false)},
      {"line thin, dense", "line", 200, 100, 4, 5, table("t|FF0000|00FF00|0000FF|", 5000, 3, 5, false)},
      {"line thin, many colours", "line", 500, 400, 12, 10,
       table("t|100000|200000|300000|400000|500000|600000|700000|800000|900000|A00000|B00000|", 400, 11, 6,
             false)},
      {"line styled", "line", 400, 200, 4, 10, table("t|3366CC3|DC391201|FF990011|", 80, 3, 7, false)},
      {"line mixed", "line", 400, 200, 3, 10, table("t|3366CC|DC39121|", 120, 2, 8, true)},
      {"line2", "line2", 400, 200, 3, 10, table("t|3366CC|DC39120|", 60, 2, 9, false)},
      {"manhat", "manhat", 400, 200, 4, 10, table("t|3366CC|DC3912|FF99002|", 60, 3, 10, false)},
      {"stackarea", "stackarea", 400, 200, 4, 10, table("t|3366CC|DC3912|FF9900|", 50, 3, 11, false)},
      {"stackarea, one pixel steps", "stackarea", 100, 200, 4, 10,
       table("t|3366CC|DC3912|FF9900|", 300, 3, 12, false)},
      {"stackarea2", "stackarea2", 400, 200, 4, 10, table("t|3366CC|DC3912|FF9900|", 50, 3, 13, false)},
      {"bar", "bar", 500, 250, 6, 10, {std::string("5|9|3|7|1|8|")}},
      {"pie", "pie", 400, 300, 4, 10, {std::string("10|20|5|40|")}},
      {"thread", "thread", 3, 50, 4, 10, {std::string("-|FF0000|00FF00|0000FF|"), std::string("0123012")}},
      {"legend", "legend", 40, 500, 1, 10, {std::string("")}},
  };
  for (const Case& c : cases) {
    for (int labels = 0; labels < 2; ++labels) {
      charts::ChartArgs a = args(c.type, c.width, c.height, c.columns);
      a.left_margin = 10;
      a.right_margin = c.right_margin;
      a.top_margin = 15;
      a.bottom_margin = 10;
      a.y_labels = labels != 0 ? 4 : 0;
      a.x_labels = labels;
      a.border = labels;
      const std::string what = std::string(c.name) + (labels != 0 ? ", labelled" : "");
      Drawing oracle;
      {
        GdLines gd;
        oracle = draw_once(a, c.rows);
      }
      Drawing ours = draw_once(a, c.rows);
      ASSERT_TRUE(oracle.drawn) << what << ": " << oracle.result;
      ASSERT_TRUE(ours.drawn) << what << ": " << ours.result;
      EXPECT_EQ(ours.rows, oracle.rows) << what;
      ASSERT_EQ(ours.width, oracle.width) << what;
      ASSERT_EQ(ours.height, oracle.height) << what;
      ASSERT_EQ(first_difference(ours.pixels, oracle.pixels, ours.width), "") << what;
      int w = 0, h = 0;
      const Pixels decoded = decode_with_libpng(ours.png.data(), static_cast<int>(ours.png.size()), &w, &h);
      ASSERT_EQ(w, oracle.width) << what << ": PNG";
      ASSERT_EQ(first_difference(decoded, oracle.pixels, w), "") << what << ": PNG";
    }
  }
}

// Threads drawing at once share nothing but libgd and the encoder's
// per-thread buffers: each chart comes out as drawn alone.
TEST(ChartOracle, ThreadsDrawingAtOnceGetTheSamePixels) {
  struct Case {
    const char* type;
    int columns;
    Rows rows;
  };
  const Case cases[] = {
      {"line", 5, smooth_table("t|3366CC0|DC39120|FF99000|1096180|", 400, 4)},
      {"line", 5, table("t|3366CC|DC3912|FF9900|109618|", 400, 4, 21, false)},  // beyond a palette
      {"stackarea", 4, table("t|3366CC|DC3912|FF9900|", 60, 3, 22, false)},
  };
  auto chart_args = [](const Case& c) {
    charts::ChartArgs a = args(c.type, 400, 200, c.columns);
    a.right_margin = 10;
    a.y_labels = 4;
    a.x_labels = 1;
    return a;
  };
  std::vector<Pixels> want;
  for (const Case& c : cases) want.push_back(draw_once(chart_args(c), c.rows).pixels);

  constexpr int kThreads = 8;
  constexpr int kCharts = 12;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCharts && failures[t].empty(); ++i) {
        const std::size_t k = static_cast<std::size_t>(t + i) % std::size(cases);
        Drawing d = draw_once(chart_args(cases[k]), cases[k].rows);
        int w = 0, h = 0;
        const Pixels decoded = decode_with_libpng(d.png.data(), static_cast<int>(d.png.size()), &w, &h);
        const std::string diff = first_difference(decoded, want[k], 400);
        if (!diff.empty()) failures[t] = "case " + std::to_string(k) + ": " + diff;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
}  // namespace velmira::testing
