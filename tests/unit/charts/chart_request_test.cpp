// Request-level behaviour: failures of the drawing routines and of the
// limits this library adds, their texts in file and store mode, and what a
// failed request leaves at its path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chart_test_util.h"

namespace velmira::testing {
namespace {

// The process id keeps test processes running at the same time off each other's files. Within one
// process the same name gives the same path again, so the tests remove their file once they have
// read it.
std::string temp_path(const char* name) {
  return ::testing::TempDir() + "velmira_chart_" + std::to_string(getpid()) + "_" + name;
}

// A failed stat gives -1, so a size of 0 means that the file exists and is empty, which differs
// from a path that was never created.
long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// One failing request with what it must answer. The result is compared in full, while reported
// need only occur somewhere in the captured stderr text. The file member of args stays unset here
// because the path is made inside the loop.
struct FailureCase {
  const char* name;
  charts::ChartArgs args;
  Rows rows;
  std::string result;    // file mode result
  std::string reported;  // part of the reported message
};

charts::ChartArgs with_columns(charts::ChartArgs a, int columns) {
  a.columns = columns;
  return a;
}

// Each case runs twice. The file mode run must return the failure text, report it on stderr and
// leave a file of 0 bytes; the store mode run must return only "ERROR".
TEST(ChartRequest, FailuresAnswerTheirTextAndLeaveAnEmptyFile) {
  const Rows line_rows = {std::string("t|FF0000|"), std::string("a|1|"), std::string("b|2|")};
  // The index in Series[n] counts table rows with the style row as 0, so "a|1|" is Series[1], with
  // 2 fields for 3 columns. A row "b" without a bar counts as 0 fields, not 1. The size limit
  // applies to the final image: 100000 x 100000 is 10000000000 pixels, more than 32 bits hold, and
  // a thread width of 10000000 with the two state characters "01" gives a strip 20000000 wide.
  const FailureCase cases[] = {
      {"short row", args("line", 200, 100, 3), {std::string("t|FF0000|00FF00|"), std::string("a|1|")},
       "Series[1]: [a|1|] Only 2 of 3 values passed\n", "Error Series[1]: [a|1|] Only 2 of 3 values passed\n drawing line image "},
      {"null row in the scan", args("stackarea", 200, 100, 2), {std::string("t|FF0000|"), std::string("a|1|"), std::nullopt},
       "2 value is null\n", "Error 2 value is null\n drawing area image\n"},
      {"short row, line2", args("line2", 200, 100, 3), {std::string("t|1|2|"), std::string("a|1|2|"), std::string("b")},
       "Series[2]: [b] Only 0 of 3 values passed\n", "Error Series[2]: [b] Only 0 of 3 values passed\n drawing line image\n"},
      {"only the style row", args("manhat", 200, 100, 3), {std::string("t|FF0000|00FF00|")},
       "No data rows: the table holds only its style row\n", "drawing line image\n"},
      {"thread without state", args("thread", 1, 1, 2), {std::string("-|FF0000|")},
       "1 value is null\n", "Error 1 value is null\n drawing thread image\n"},
      {"thread with an empty state", args("thread", 1, 1, 2), {std::string("-|FF0000|"), std::string("")},
       "Empty thread state: no samples to draw\n", "drawing thread image\n"},
      {"thread colour list short", args("thread", 1, 1, 3), {std::string("-|FF0000|"), std::string("012")},
       "Only 2 of 3 values passed\n", "Error Only 2 of 3 values passed\n drawing thread image\n"},
      {"more than 20 series", with_columns(args("line", 200, 100, 1), 21), line_rows,
       "Invalid number of series 21: at most 20 are drawn\n", "Invalid number of series 21"},
      {"image too large", args("line", 100000, 100000, 2), line_rows,
       "Image of 100000 x 100000 pixels is too large (at most 16777216 pixels)\n", "too large"},
      {"thread strip too large", args("thread", 10000000, 1, 2), {std::string("-|FF0000|"), std::string("01")},
       "Image of 20000000 x 1 pixels is too large (at most 16777216 pixels)\n", "drawing thread image\n"},
  };
  for (const FailureCase& c : cases) {
    std::string path = temp_path("failure.png");
    charts::ChartArgs a = c.args;
    // The path string is declared in the same loop pass and is not changed afterwards, so this
    // pointer stays valid through cr_chart and the size check.
    a.file = path.c_str();
    // The case is const, so the table gets its own copy of the rows and the store mode run below
    // starts from the same input.
    charts::StringRows rows(c.rows);
    char result[charts::kChartResultCap];
    ::testing::internal::CaptureStderr();
    charts::cr_chart(a, rows, result, sizeof result);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(result), c.result) << c.name;
    EXPECT_NE(err.find(c.reported), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(file_size(path), 0) << c.name;
    std::remove(path.c_str());

    ::testing::internal::CaptureStderr();
    // The helper clears the file member, which selects store mode. Its stderr is captured only to
    // keep the expected failure out of the test log.
    Drawn d = draw(c.args, c.rows);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.result, "ERROR") << c.name;
  }
}

// The bar table is a single row of values with no style row before it. The labels "a|b|c" count as
// three because the text after the last bar is not empty.
TEST(ChartRequest, FileModeWritesAPngOfTheRequestedSize) {
  std::string path = temp_path("chart.png");
  charts::ChartArgs a = args("bar", 320, 200, 3, "a|b|c");
  a.file = path.c_str();
  charts::StringRows rows({std::string("3|5|13|")});
  char result[charts::kChartResultCap];
  charts::cr_chart(a, rows, result, sizeof result);
  EXPECT_STREQ(result, "Success : Image created");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Image im(gdImageCreateFromPng(f));
  std::fclose(f);
  // Closing and removing come before the check of the decoded image, so a PNG that fails to decode
  // still leaves no file behind.
  std::remove(path.c_str());
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(gdImageSX(im.get()), 320);
  EXPECT_EQ(gdImageSY(im.get()), 200);
}

// The label count follows the field rule: "A|B" is one bar plus a tail, so 2, while "A" has no bar
// and counts as 0. A missing label is "Val" followed by that count and not by its own position, so
// the third bar shows Val2 in the first case and Val0 in the second.
TEST(ChartRequest, LabelsMissingAreNumberedByTheCountPassed) {
  struct Case {
    const char* labels;
    const char* warning;
    const char* third;
  } cases[] = {{"A|B", "[A|B] Only 2 labels passed. Should be 3 \n", "Val2"},
               {"A", "[A] Only 0 labels passed. Should be 3 \n", "Val0"},
               {"A|B|C|", "", "C"}};
  for (const auto& c : cases) {
    // The third bar's label is drawn under it (slot 70 from x = 37).
    charts::ChartArgs a = args("bar", 300, 200, 3, c.labels);
    a.top_margin = 10;
    a.bottom_margin = 10;
    ::testing::internal::CaptureStderr();
    Drawn d = draw(a, {std::string("1|2|3|")});
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(d.image, nullptr) << d.result;
    // The whole of stderr is compared, so the empty text in the last case demands that nothing at
    // all is reported.
    EXPECT_EQ(err, c.warning);
    // Maximum 3 rounds to 4: one character, Y label width 25, slot 70.
    EXPECT_TRUE(text_at(d.image, 2 * 70 + 30, 180, c.third)) << c.labels;
  }
}

}  // namespace
}  // namespace velmira::testing

namespace velmira::testing {
namespace {

// Hostile but well-formed requests for every chart type: each ends with a
// stored image or "ERROR", never a crash (the sanitizer build checks the
// memory side).
TEST(ChartRequest, HostileInputsEndDefined) {
  const char* types[] = {"pie", "bar", "line", "line2", "manhat", "stackarea", "stackarea2",
                         "thread", "legend"};
  // The tables mix negative values, numbers beyond 64 bits, sums of zero, empty fields and rows of
  // differing length: "|||" has only 3 fields where the shapes ask for at least 4. In ASCII '/'
  // and ':' lie just outside the digits and '@' just before 'A', so "9/:0123@" tests both edges of
  // the digit range.
  const std::vector<Rows> tables = {
      {std::string("-5|-99999999999999999999|7|0|")},
      {std::string("0|0|0|0|"), std::string("0|0|0|0|"), std::string("0|0|0|0|")},
      {std::string("x|FFFFFF99|000000|ABCDEF01|"), std::string("|||"), std::string("a|-3|-7|-1|"),
       std::string("b|99999999999999999999|1|2|"), std::string("c||5||")},
      {std::string("||||"), std::string("9/:0123@|1|2|3|"), std::string("|1|1|1|")},
  };
  // The shapes push the geometry to its ends: a single pixel, margins of 65535 around 40 x 30,
  // margins of 100 that together take the whole height of 200, and 20 columns for rows of at most
  // four fields. The divisors include 0 and a negative one.
  struct Shape {
    int width, height, columns, margin, y_labels, divisor;
  } shapes[] = {{1, 1, 4, 0, 7, 0}, {40, 30, 4, 65535, 4, 3}, {300, 200, 4, 100, 6, -5},
                {300, 200, 20, 0, 65535, 1000}};
  // Nine types, four tables and four shapes make 144 requests.
  for (const char* type : types) {
    for (const Rows& rows : tables) {
      for (const Shape& s : shapes) {
        charts::ChartArgs a = args(type, s.width, s.height, s.columns);
        a.left_margin = a.right_margin = a.top_margin = a.bottom_margin = s.margin;
        a.y_labels = s.y_labels;
        a.x_labels = 1;
        a.border = 1;
        a.label_divisor = s.divisor;
        ::testing::internal::CaptureStderr();
        Drawn d = draw(a, rows);
        ::testing::internal::GetCapturedStderr();
        // The image is set only if the result was a plain number and the stored PNG decoded, so an
        // id whose bytes libgd cannot read fails here as well.
        bool stored = d.image != nullptr;
        EXPECT_TRUE(stored || d.result == "ERROR") << type << " " << s.width << "x" << s.height << ": " << d.result;
      }
    }
  }
}

}  // namespace
}  // namespace velmira::testing
