// Charts drawn through cr_chart, stored, decoded with libgd and checked
// pixel by pixel where the geometry matters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_test_util.h"

namespace velmira::testing {
namespace {

constexpr int kRed = 0xFF0000;
constexpr int kBlue = 0x0000FF;
constexpr int kGreen = 0x00FF00;
constexpr int kFill[9] = {0x9797F9, 0x91ECFD, 0xF997F1, 0xF5F997, 0xBF7AE3,
                          0xFFE6C1, 0xCFCFFF, 0x6FB9D8, 0xBA97F9};
constexpr int kShade[9] = {0x3939F3, 0x31D9FB, 0xF339E6, 0xEAF339, 0x9D31D3,
                           0xFFAF39, 0x6161FF, 0x3535C1, 0x7B39F3};

// --- legend -------------------------------------------------------------

struct LegendCase {
  const char* labels;
  int width, height;  // image expected
  int on_colour;
  int on_steps;  // bit i set: columns with x mod 8 == i show the colour
};

TEST(LegendChart, StripShowsColourSizeAndDashCycle) {
  const LegendCase cases[] = {
      {"FF00003|", 40, 4, kRed, 0xFF},
      {"FF000030|", 40, 4, kRed, 0xF8},   // 3 off, 5 on
      {"FF000031|", 40, 4, kRed, 0xCC},   // 2 off, 2 on, twice
      {"FF00003x|", 40, 4, kRed, 0xFF},   // another pattern digit: solid
      {"FF0000|", 40, 1, kRed, 0xFF},     // no size digit: 1 pixel
      {"FF00003", 40, 1, 0x000000, 0xFF},  // no separator: label Val0, black
  };
  for (const LegendCase& c : cases) {
    charts::ChartArgs a = args("legend", 40, 500, 1, c.labels);
    a.border = 1;  // never framed
    Drawn d = draw(a, {std::string("")});
    ASSERT_NE(d.image, nullptr) << c.labels << ": " << d.result;
    EXPECT_EQ(gdImageSX(d.image.get()), c.width) << c.labels;
    EXPECT_EQ(gdImageSY(d.image.get()), c.height) << c.labels;
    for (int x = 0; x < c.width; ++x) {
      int want = (c.on_steps >> (x % 8)) & 1 ? c.on_colour : kWhite;
      for (int y = 0; y < c.height; ++y) {
        ASSERT_EQ(pixel(d.image, x, y), want) << c.labels << " at " << x << "," << y;
      }
    }
  }
}

// --- thread -------------------------------------------------------------

TEST(ThreadChart, OnePixelPerSampleColouredByState) {
  struct Case {
    const char* state;
    int width;
    std::vector<int> pixels;  // the whole strip
    const char* message;
  } cases[] = {
      {"0120", 1, {kWhite, kRed, kGreen, kWhite}, ""},
      {"0120", 3, {kWhite, kRed, kGreen, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite,
                   kWhite, kWhite}, ""},
      {"19", 1, {kRed, kWhite}, "yolchart ERR: Invalid thread color [1] 9 9 > 3, using white\n"},
  };
  for (const auto& c : cases) {
    charts::ChartArgs a = args("thread", c.width, 50, 3);
    a.border = 1;
    ::testing::internal::CaptureStderr();
    Drawn d = draw(a, {std::string("-|FF0000|00FF00|"), std::string(c.state)});
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(d.image, nullptr) << c.state << ": " << d.result;
    ASSERT_EQ(gdImageSX(d.image.get()), static_cast<int>(c.pixels.size())) << c.state;
    ASSERT_EQ(gdImageSY(d.image.get()), 1);
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
      EXPECT_EQ(pixel(d.image, static_cast<int>(i), 0), c.pixels[i]) << c.state << " sample " << i;
    }
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// --- Y-axis label levels ------------------------------------------------

// "line" with the maximum 100 (3 characters): Y label width 39, plot
// height 170 from y = 20; the texts stand 5 pixels above their levels.
TEST(LineChart, YLabelLevelsFollowTheBits) {
  struct Case {
    int y_labels;
    bool top, q3, half, q1;
  } cases[] = {{0, false, false, false, false}, {1, true, false, false, false},
               {2, true, false, true, false},   {3, true, false, true, false},
               {4, true, true, true, true},     {6, true, true, true, true}};
  const Rows rows = {std::string("t|3366CC1|"), std::string("a|100|"), std::string("b|40|"),
                     std::string("c|80|")};
  for (const auto& c : cases) {
    charts::ChartArgs a = args("line", 300, 200, 2);
    a.left_margin = 5;
    a.right_margin = 5;
    a.top_margin = 20;
    a.bottom_margin = 10;
    a.y_labels = c.y_labels;
    Drawn d = draw(a, rows);
    ASSERT_NE(d.image, nullptr) << d.result;
    if (c.y_labels == 0) {
      EXPECT_TRUE(no_text_in(d.image, 0, 0, 300, 200));
      continue;
    }
    const int level[4] = {20, 20 + 170 / 4, 20 + 170 / 2, 20 + (3 * 170) / 4};
    const char* text[4] = {"100", " 75", " 50", " 25"};
    const bool shown[4] = {c.top, c.q3, c.half, c.q1};
    for (int i = 0; i < 4; ++i) {
      if (shown[i]) {
        EXPECT_TRUE(text_at(d.image, 5, level[i] - 5, text[i])) << "yLabels " << c.y_labels << " level " << i;
      } else {
        EXPECT_TRUE(no_text_in(d.image, 5, level[i] - 5, 21, 13)) << "yLabels " << c.y_labels << " level " << i;
      }
    }
    // The plot starts at the Y label width: axis at x = 39.
    EXPECT_EQ(pixel(d.image, 39, 100), kAxisColour);
  }
}

// --- line geometry ------------------------------------------------------

// Two flat series: series 1 at the maximum 100 (plot top), series 2 at 50
// (half way). Plot: x 0..299 (no labels), y 0..99 above a 10-pixel margin.
TEST(LineChart, SegmentsStandAtTheirValuesAndBreakAtEmptyFields) {
  charts::ChartArgs a = args("line", 300, 110, 3);
  a.bottom_margin = 10;
  a.border = 1;
  const Rows rows = {std::string("t|FF0000|0000FF0|"), std::string("a|100|50|"),
                     std::string("b|100||"), std::string("c|100|50|"), std::string("d|100|50|")};
  Drawn d = draw(a, rows);
  ASSERT_NE(d.image, nullptr) << d.result;
  // Rows at x = 0, 100, 200, 300. Series 2 (y = 110 - (10 + 50) = 50)
  // lacks row b, so neither of its segments with row b is drawn.
  for (int x : {20, 150, 180}) EXPECT_NE(pixel(d.image, x, 50), kBlue) << x;
  EXPECT_EQ(pixel(d.image, 250, 50), kBlue);
  // Series 1 is drawn through, at the plot top (y = 0, over the frame).
  EXPECT_EQ(pixel(d.image, 150, 0), kRed);
  EXPECT_EQ(pixel(d.image, 150, 109), kAxisColour);  // border
  EXPECT_EQ(d.rows[0], "100");
}

// One data row: axes, grid and the single X label, no line (the row
// spacing would divide by zero and is never needed).
TEST(LineChart, SingleDataRowDrawsTheFrameAndItsLabelOnly) {
  charts::ChartArgs a = args("line", 200, 120, 2);
  a.x_labels = 1;
  Drawn d = draw(a, {std::string("t|FF0000|"), std::string("LBL|5|")});
  ASSERT_NE(d.image, nullptr) << d.result;
  EXPECT_EQ(d.rows[0], "5");
  // X label height trunc(7 x 3.5) = 24; plot 0..199 x 0..95.
  EXPECT_EQ(pixel(d.image, 0, 50), kAxisColour);
  EXPECT_EQ(pixel(d.image, 100, 96), kAxisColour);
  EXPECT_FALSE(no_text_in(d.image, 195, 96, 13, 24));  // the label, upwards at x = 195
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) ASSERT_NE(pixel(d.image, x, y), kRed) << x << "," << y;
  }
}

TEST(LineChart, HandsBackTheMaximumPaddedToTheLongestValue) {
  charts::ChartArgs a = args("line", 200, 100, 3);
  Drawn d = draw(a, {std::string("t|FF0000|00FF00|"), std::string("a|0007|12|"),
                     std::string("b|3|5|")});
  EXPECT_EQ(d.result.find_first_not_of("0123456789"), std::string::npos) << d.result;
  EXPECT_EQ(d.rows[0], "  12");
  EXPECT_EQ(d.rows[1], "a|0007|12|");
}

TEST(Line2Chart, HandsBackBothMaximaAndKeepsRowOneAsData) {
  charts::ChartArgs a = args("line2", 300, 110, 3);
  a.bottom_margin = 10;
  Drawn d = draw(a, {std::string("t|FF00001|0000FF1|"), std::string("a|40|900|"),
                     std::string("b|20|900|"), std::string("c|20|900|")});
  ASSERT_NE(d.image, nullptr) << d.result;
  EXPECT_EQ(d.rows[0], "40");
  EXPECT_EQ(d.rows[1], "900");
  // Rows at x = 0, 150, 300. Series 1 falls from the plot top (40) to half
  // way (20, y = 50) between row 1 and row 2, so row 1 was drawn as data;
  // series 2 is flat at the top of its own scale. Brushes are 2 pixels.
  EXPECT_EQ(pixel(d.image, 75, 25), kRed);
  EXPECT_EQ(pixel(d.image, 225, 50), kRed);
  EXPECT_EQ(pixel(d.image, 75, 0), kBlue);
}

// --- bars ---------------------------------------------------------------

// Ten bars of 8: Y label width 25, slot 70, bar width 50, faces 10 right
// and 7 up; base at y = 180, top at y = 200 - (20 + 163) = 17.
TEST(BarChart, FacesTakePaletteEntryIModNine) {
  charts::ChartArgs a = args("bar", 800, 200, 10, "A|B|C|D|E|F|G|H|I|J");
  a.top_margin = 10;
  a.bottom_margin = 10;
  Drawn d = draw(a, {std::string("8|8|8|8|8|8|8|8|8|8|")});
  ASSERT_NE(d.image, nullptr) << d.result;
  for (int i = 0; i < 10; ++i) {
    const int x1 = i * 70 + 30;
    const int x2 = x1 + 50;
    EXPECT_EQ(pixel(d.image, x1 + 25, 100), kFill[i % 9]) << "front of bar " << i;
    EXPECT_EQ(pixel(d.image, x2 + 5, 100), kShade[i % 9]) << "side of bar " << i;
    EXPECT_EQ(pixel(d.image, x1 + 25, 14), kShade[i % 9]) << "top of bar " << i;
    EXPECT_EQ(pixel(d.image, x1, 100), kAxisColour) << "outline of bar " << i;
  }
}

TEST(BarChart, AxisTextsShowTheRoundedMaximum) {
  struct Case {
    const char* values;
    int columns;
    const char* texts[4];
  } cases[] = {{"3|5|13|", 3, {"16", "12", " 8", " 4"}},
               {"24|1|", 2, {"24", "18", "12", " 6"}},
               {"21|", 1, {"21", "16", "10", " 5"}}};
  for (const auto& c : cases) {
    charts::ChartArgs a = args("bar", 300, 200, c.columns, "a|b|c|");
    a.top_margin = 10;
    a.bottom_margin = 10;
    a.y_labels = 0;  // the bar chart shows all four anyway
    Drawn d = draw(a, {std::string(c.values)});
    ASSERT_NE(d.image, nullptr) << d.result;
    const int h = 200 - 10 - 20;
    const int level[4] = {10, 10 + h / 4, 10 + h / 2, 10 + (3 * h) / 4};
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(text_at(d.image, 10, level[i] - 5, c.texts[i])) << c.values << " text " << i;
    }
  }
}

TEST(BarChart, LongLabelIsCutToTheBarWidth) {
  charts::ChartArgs a = args("bar", 200, 200, 1, "ABCDEFGHIJ|");
  a.top_margin = 10;
  a.bottom_margin = 10;
  Drawn d = draw(a, {std::string("16|")});
  ASSERT_NE(d.image, nullptr) << d.result;
  // Y label width 32; bar width 50 allows 8 characters at (37, H + 10).
  const int y = 200 - 10 - 20 + 10;
  EXPECT_TRUE(text_at(d.image, 37, y, "ABCDEFGH"));
  EXPECT_TRUE(no_text_in(d.image, 37 + 8 * 7, y, 14, 13));
}

// --- area bands ---------------------------------------------------------

// Two series, rows '0|1|2|' and '1|3|0|'; maximum 3, plot 200 x 90 from
// x = 2, steps of 100 pixels, 30 pixels a unit above the baseline y = 100.
TEST(AreaChart, BandsOfTheExampleStepsAndSlopes) {
  struct Probe {
    int x, y, stepped, sloped;
  } probes[] = {
      {50, 85, kRed, kRed},     // row 1, series 1: one unit
      {50, 70, kRed, kRed},
      {50, 40, kBlue, kBlue},   // row 1, series 2: two units on top
      {50, 10, kBlue, kBlue},
      {50, 8, kWhite, kWhite},
      {150, 90, kRed, kRed},    // row 2, series 1: three units
      {150, 11, kRed, kBlue},   // row 2, series 2 (0): only the sloped band
      {110, 40, kRed, kBlue},   //   sloping down to the top of series 1
      {150, 30, kRed, kBlue},
      {195, 60, kRed, kRed},
  };
  for (const char* type : {"stackarea", "stackarea2"}) {
    charts::ChartArgs a = args(type, 202, 110, 3);
    a.top_margin = 10;
    a.bottom_margin = 10;
    Drawn d = draw(a, {std::string("x|FF0000|0000FF|"), std::string("0|1|2|"), std::string("1|3|0|")});
    ASSERT_NE(d.image, nullptr) << d.result;
    bool sloped = std::string(type) == "stackarea2";
    for (const Probe& p : probes) {
      EXPECT_EQ(pixel(d.image, p.x, p.y), sloped ? p.sloped : p.stepped) << type << " at " << p.x << "," << p.y;
    }
    EXPECT_EQ(d.rows[0], "3");
  }
}

TEST(AreaChart, TopLabelIsDividedAndRoundedWhileBandsKeepTheirScale) {
  struct Case {
    int y_labels, divisor;
    const char* total;
    const char* top;
  } cases[] = {{0, 1000, "12345", "12"}, {4, 1000, "12345", "16"}, {2, 0, "7", "8"},
               {4, 0, "9", "12"},        {2, 0, "8", "8"},         {4, 0, "8", "8"}};
  for (const auto& c : cases) {
    charts::ChartArgs a = args("stackarea", 202, 110, 2);
    a.top_margin = 10;
    a.bottom_margin = 10;
    a.y_labels = c.y_labels;
    a.label_divisor = c.divisor;
    Drawn d = draw(a, {std::string("x|FF0000|"), std::string("a|") + c.total + "|"});
    ASSERT_NE(d.image, nullptr) << d.result;
    EXPECT_EQ(d.rows[0], c.top) << c.total << " yLabels " << c.y_labels;
    if (c.divisor > 1) {
      // The band of the largest total reaches the plot top (y = 10), not
      // beyond: the scale is that of the undivided maximum.
      EXPECT_EQ(pixel(d.image, 150, 11), kRed);
      EXPECT_EQ(pixel(d.image, 150, 8), kWhite);
    }
  }
}

// --- pie ----------------------------------------------------------------

// 400 x 300, no margins: ellipse 320 x 180 centred at (200, 140).
TEST(PieChart, SlicesAndRimTakeTheirPaletteEntries) {
  struct Case {
    const char* values;
    int columns;
    int x, y, colour;
  } cases[] = {
      {"1|1|2|", 3, 256, 171, kFill[0]},   // 45 degrees, slice 0 (0..90)
      {"1|1|2|", 3, 143, 171, kFill[1]},   // 135 degrees, slice 1
      {"1|1|2|", 3, 200, 95, kFill[2]},    // 270 degrees, slice 2 (180..360)
      {"1|1|2|", 3, 280, 227, kShade[0]},  // rim below 60 degrees
      {"1|1|2|", 3, 120, 227, kShade[1]},  // rim below 120 degrees
      {"5|", 1, 200, 140, kFill[0]},       // one value: a full ellipse ...
      {"5|", 1, 300, 140, kFill[0]},       // ... without radial lines
      {"0|0|", 2, 200, 140, kWhite},       // nothing to share: empty chart
  };
  for (const auto& c : cases) {
    Drawn d = draw(args("pie", 400, 300, c.columns, "a|b|c|"), {std::string(c.values)});
    ASSERT_NE(d.image, nullptr) << d.result;
    EXPECT_EQ(pixel(d.image, c.x, c.y), c.colour) << c.values << " at " << c.x << "," << c.y;
  }
}

// --- manhattan ----------------------------------------------------------

TEST(ManhattanChart, IgnoresMarginsAndLabelSwitches) {
  const Rows rows = {std::string("t|FF00001|0000FF1|"), std::string("a|10|3|"),
                     std::string("b|20|3|"), std::string("c|15|5|")};
  charts::ChartArgs plain = args("manhat", 300, 200, 3);
  charts::ChartArgs margins = plain;
  margins.left_margin = 50;
  margins.right_margin = 40;
  margins.top_margin = 50;
  margins.bottom_margin = 30;
  margins.y_labels = 0;
  margins.x_labels = 0;
  Drawn p = draw(plain, rows);
  Drawn m = draw(margins, rows);
  ASSERT_NE(p.image, nullptr) << p.result;
  ASSERT_NE(m.image, nullptr) << m.result;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) ASSERT_EQ(pixel(p.image, x, y), pixel(m.image, x, y)) << x << "," << y;
  }
  // Left axis at the Y label width of "20" (32), from y = 10.
  EXPECT_EQ(pixel(m.image, 32, 10), kAxisColour);
  EXPECT_NE(pixel(m.image, 32, 9), kAxisColour);
  EXPECT_EQ(m.rows[0], "t|FF00001|0000FF1|");  // nothing handed back
}

// The step series of "manhat": a level held from one row to the next draws
// no vertical segment; a change draws one at the left row's x.
TEST(ManhattanChart, StepsRiseOnlyWhereTheLevelChanges) {
  charts::ChartArgs a = args("manhat", 300, 200, 3);
  Drawn d = draw(a, {std::string("t|FF0000|0000FF|"), std::string("a|9|3|"), std::string("b|9|3|"),
                     std::string("c|9|6|")});
  ASSERT_NE(d.image, nullptr) << d.result;
  // Left width 22 ("9"), right width 22 ("6"), X label height 10; plot
  // 236 x 170 from y = 10; rows at x = 22, 140, 258. Right scale 170/6:
  // level 3 at y = 200 - (85 + 10) - 10 = 95, level 6 at y = 10.
  EXPECT_EQ(pixel(d.image, 80, 95), kBlue);   // held level, row a to b
  EXPECT_EQ(pixel(d.image, 200, 10), kBlue);  // row b to c, at c's level
  EXPECT_EQ(pixel(d.image, 140, 50), kBlue);  // the rise, at row b
  EXPECT_NE(pixel(d.image, 22, 50), kBlue);   // no rise at row a
}

}  // namespace
}  // namespace velmira::testing
