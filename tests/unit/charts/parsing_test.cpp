// Field lists, the number rule, style strings, the degree tables and the
// axis rounding rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velmira/charts/chart_request.h"
#include "velmira/charts/layout.h"
#include "velmira/charts/trig_tables.h"
#include "base/bounded_text.h"

namespace velmira::testing {
namespace {

// A tail counts only after at least one bar: "a|b|c" is two bars plus a tail, so 3, "a|b|c|" is
// three bars and an empty tail, also 3, but "a" alone is 0. A null text counts as 0 too.
TEST(FieldList, CountsBarsPlusANonEmptyTail) {
  struct Case {
    const char* text;
    int fields;
  } cases[] = {{"a|b|c", 3}, {"a|b|c|", 3}, {"a|", 1}, {"a", 0},  {"", 0},
               {"|", 1},     {"||x", 3},    {"|||", 3}, {"FF00003", 0}};
  for (const Case& c : cases) EXPECT_EQ(charts::count_fields(c.text), c.fields) << c.text;
  EXPECT_EQ(charts::count_fields(nullptr), 0);
}

TEST(FieldList, SplitsExactlyColumnsFieldsOf18Characters) {
  charts::FieldSlots slots;
  // The slots are filled beforehand, so an empty string below shows that split_fields cleared the
  // slot and did not merely skip it.
  for (auto& s : slots) copy_text(s, "stale");
  // The first field has 26 letters and is cut after the 18th, 'r'; the rest of it is dropped and
  // does not spill into the next slot. The empty field between two bars keeps its place, so "d"
  // lands in slot 3.
  charts::split_fields("abcdefghijklmnopqrstuvwxyz|b||d", 5, slots);
  EXPECT_STREQ(slots[0], "abcdefghijklmnopqr");
  EXPECT_STREQ(slots[1], "b");
  EXPECT_STREQ(slots[2], "");
  EXPECT_STREQ(slots[3], "d");
  EXPECT_STREQ(slots[4], "");  // past the end of the text
  EXPECT_STREQ(slots[5], "");  // not taken
  charts::split_fields("a|b|c", 2, slots);
  EXPECT_STREQ(slots[1], "b");
  EXPECT_STREQ(slots[2], "");
}

// The one-pass split against counting and splitting apart, on every
// column count: the slots and the verdict must agree.
TEST(FieldList, OnePassSplitAgreesWithCountAndSplit) {
  const char* texts[] = {"",
                         "a",
                         "a|",
                         "|",
                         "||",
                         "a|b",
                         "a|b|",
                         "a|b|c",
                         "a|b|c|",
                         "|||x",
                         "abcdefghijklmnopqrstuvwxyz|b||d",
                         "x|abcdefghijklmnopqrstuvwxyz",
                         "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|"};
  for (const char* t : texts) {
    for (int columns = 1; columns <= charts::kMaxSeries + 2; ++columns) {
      charts::FieldSlots want, got;
      for (auto& s : got) copy_text(s, "stale");
      charts::split_fields(t, columns, want);
      const bool enough = charts::split_enough_fields(t, columns, got);
      const int taken = std::min(columns, charts::kMaxSeries);
      EXPECT_EQ(enough, charts::count_fields(t) >= taken) << "[" << t << "] columns " << columns;
      for (int i = 0; i < charts::kMaxSeries; ++i) {
        ASSERT_STREQ(got[i], want[i]) << "[" << t << "] columns " << columns << " slot " << i;
      }
    }
  }
  charts::FieldSlots slots;
  EXPECT_FALSE(charts::split_enough_fields(nullptr, 1, slots));
}

// The readings of a one-pass split: each field's number is field_number of
// its slot and its length the slot's, whatever the field opens with (the
// digits of a field that opens with them are read while it is copied);
// slots and verdict are those of the split without readings.
TEST(FieldList, ReadingsAgreeWithTheSlots) {
  const char* texts[] = {"05:23|523|812|345|901|",
                         "1|22|333",
                         "0|007|-0|+7|x",
                         "12ab|3.9|1e5|99x|",
                         " 42|\t-5|  +6|-|+|",
                         "123456789012345678|1234567890123456789012|1234567890123456789x",
                         "-123456789012345678901|    123456789012345678|",
                         "||7||",
                         "9223372036854775807|9223372036854775808|",
                         "abc|def",
                         "5",
                         ""};
  for (const char* t : texts) {
    for (int columns = 1; columns <= charts::kMaxSeries + 1; ++columns) {
      charts::FieldSlots plain, got;
      for (auto& s : got) copy_text(s, "stale");
      charts::FieldReadings read;
      const bool want = charts::split_enough_fields(t, columns, plain);
      ASSERT_EQ(charts::split_enough_fields(t, columns, got, &read), want)
          << "[" << t << "] columns " << columns;
      for (int i = 0; i < charts::kMaxSeries; ++i) {
        ASSERT_STREQ(got[i], plain[i]) << "[" << t << "] columns " << columns << " slot " << i;
      }
      for (int i = 0; i < std::min(columns, charts::kMaxSeries); ++i) {
        // Through memory: on i386 the x87 registers hold more than a float.
        volatile float want = charts::field_number(got[i]);
        ASSERT_EQ(read.numbers[i], want) << "[" << t << "] field " << i;
        ASSERT_EQ(read.chars[i], static_cast<int>(std::strlen(got[i]))) << "[" << t << "] field " << i;
      }
    }
  }
}

// Leading blanks and a sign are accepted and reading stops at the first other character, so "12.9"
// is 12 and "1e5" is 1. 3000000000 must not wrap at 32 bits, and a number beyond 64 bits stops at
// the largest signed 64-bit value, about 9.22e18.
TEST(FieldList, NumbersReadLikeAtol) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"12", 12}, {"12.9", 12}, {"7.9", 7}, {"  -5x", -5},        {"+3", 3},
      {"abc", 0}, {"", 0},      {"1e5", 1}, {"3000000000", 3e9f}, {"99999999999999999999", 9.223372e18f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(charts::field_number(c.text), c.value) << c.text;
}

// The number rule is strtoll's in base 10, held in single precision, on
// every kind of field text: blanks of each kind, signs alone and doubled,
// 18 digits (the longest field) and more, leading zeros, the clamps.
TEST(FieldList, NumbersAreStrtollsInSinglePrecision) {
  const char* texts[] = {"0",
                         "-0",
                         "+",
                         "-",
                         "+-5",
                         "-+5",
                         " \t\n\v\f\r42",
                         "\0015",
                         "0x1F",
                         "999999999999999999",
                         "-999999999999999999",
                         "000000000000000000001",
                         "9223372036854775807",
                         "9223372036854775808",
                         "-9223372036854775809",
                         "123456789012345678",
                         "16777217",
                         "-16777217",
                         "12|3",
                         "1 2",
                         "٣"};
  for (const char* t : texts) {
    // Through memory: on i386 the x87 registers hold more than a float.
    volatile float got = charts::field_number(t);
    volatile float want = static_cast<float>(std::strtoll(t, nullptr, 10));
    EXPECT_EQ(got, want) << t;
  }
}

// After six colour digits the seventh character gives the size as digit plus one, so '9' is 10 and
// '0' is 1, and the eighth picks the pattern. A missing or unusable colour digit counts as zero:
// "F" gives red 0xF0. Plain is 0 once a pattern character is present, even when that pattern is
// solid, as with '3'.
TEST(Styling, ParsesColourSizeAndPattern) {
  struct Case {
    const char* style;
    int r, g, b, size, plain;
    int pattern[8];
  } cases[] = {
      {"FF000091", 255, 0, 0, 10, 0, {0, 0, 1, 1, 0, 0, 1, 1}},
      {"00FF00", 0, 255, 0, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"ff0000", 0, 0, 0, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}},  // lower case is no digit
      {"0000FFx", 0, 0, 255, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"3366CC00", 0x33, 0x66, 0xCC, 1, 0, {0, 0, 0, 1, 1, 1, 1, 1}},
      {"3366CC1", 0x33, 0x66, 0xCC, 2, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"12345693x", 0x12, 0x34, 0x56, 10, 0, {1, 1, 1, 1, 1, 1, 1, 1}},  // other pattern: solid
      {"F", 0xF0, 0, 0, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"Val0", 0, 0, 0, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    // A new request for each case keeps the previous style out of entry 3. The colours go to the
    // request itself, size and pattern to the entry.
    charts::ChartRequest req;
    charts::separatecolors(req, c.style);
    charts::separatesize(req, c.style, 3);
    charts::separatestyle(req, c.style, 3);
    EXPECT_EQ(req.red, c.r) << c.style;
    EXPECT_EQ(req.green, c.g) << c.style;
    EXPECT_EQ(req.blue, c.b) << c.style;
    EXPECT_EQ(req.styles[3].size, c.size) << c.style;
    EXPECT_EQ(req.styles[3].plain, c.plain) << c.style;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(req.styles[3].pattern[i], c.pattern[i]) << c.style << " step " << i;
  }
}

// Known values of libgd's tables (gdCosT/gdSinT in its gdtables.c), and
// the rule they follow: 1024 x cos/sin of the degree, truncated.
TEST(TrigTables, HoldLibgdValues) {
  // Truncation is towards zero on both sides: 1024 x sin 60 is about 886.8 and gives 886, while
  // 1024 x cos 91 is about -17.9 and gives -17, not -18.
  struct Case {
    int deg, cos, sin;
  } cases[] = {{0, 1024, 0},      {1, 1023, 17},     {45, 724, 724},   {60, 512, 886},
               {89, 17, 1023},    {90, 0, 1024},     {91, -17, 1023},  {120, -512, 886},
               {180, -1024, 0},   {270, 0, -1024},   {300, 512, -886}, {359, 1023, -17}};
  for (const Case& c : cases) {
    EXPECT_EQ(charts::kCosDegree[c.deg], c.cos) << c.deg;
    EXPECT_EQ(charts::kSinDegree[c.deg], c.sin) << c.deg;
  }
  for (int d = 0; d < 360; ++d) {
    double rad = d * M_PI / 180.0;
    // The tiny factor makes up for rounding in the library functions: the sine of 30 degrees can
    // come out just below 0.5, and 1024 times that would truncate to 511 where the table has 512.
    EXPECT_EQ(charts::kCosDegree[d], static_cast<int>(std::trunc(1024 * std::cos(rad) * (1 + 1e-12)))) << d;
    EXPECT_EQ(charts::kSinDegree[d], static_cast<int>(std::trunc(1024 * std::sin(rad) * (1 + 1e-12)))) << d;
  }
  // -90 becomes 270, whose sine entry is -1024, so y is the centre 50 minus half the height of
  // 100. 450 becomes 90 and gives 50 plus 50.
  EXPECT_EQ(charts::ellipse_point(100, 50, -90, 200, 100).y, 50 - 50);  // angles wrap into 0..359
  EXPECT_EQ(charts::ellipse_point(100, 50, 450, 200, 100).y, 100);
}

// With 4 labels an area maximum of 9 goes up to 12 and 12.345 to 16, but 7 with 6 labels gives 8,
// so the result need not be a multiple of the label count. With 0 labels it stays as it is. The
// bar rule ignores the labels: 13 goes to 16, while 21 and 12.345 stay.
TEST(Layout, AxisMaximaRoundUp) {
  struct Case {
    float max;
    int y_labels;
    float area, bar;
  } cases[] = {{7, 2, 8, 8},   {9, 4, 12, 12}, {8, 2, 8, 8},     {8, 4, 8, 8},  {7, 6, 8, 8},
               {13, 0, 13, 16}, {20, 0, 20, 20}, {21, 0, 21, 21}, {12.345f, 4, 16, 12.345f},
               {0, 6, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(charts::round_area_max(c.max, c.y_labels), c.area) << c.max << " yLabels " << c.y_labels;
    EXPECT_FLOAT_EQ(charts::round_bar_max(c.max), c.bar) << c.max;
  }
}

TEST(Layout, BarLabelLimitAndFaces) {
  charts::BarLayout b = charts::bar_layout(200, 200, 10, 10, 1, 2, 16);
  EXPECT_EQ(b.bar_width, 50);
  EXPECT_EQ(b.label_limit, 8);
  EXPECT_EQ(b.dx, 10);
  EXPECT_EQ(b.dy, 7);
  // Zero and negative maxima both give exactly 0, so a value multiplied by the scale adds no
  // height, however large it is.
  EXPECT_FLOAT_EQ(charts::axis_scale(100, 0), 0);  // no maximum: everything on the baseline
  EXPECT_FLOAT_EQ(charts::axis_scale(100, -3), 0);
}

}  // namespace
}  // namespace velmira::testing
