// chartgallery: writes one PNG of every chart type into a folder, drawn
// through the same request path as yolimg.crChart, so that a person can
// look at them.
//
//   chartgallery <folder>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "velmira/charts/chart_request.h"
#include "velmira/charts/string_rows.h"

namespace {

using velmira::charts::ChartArgs;
using velmira::charts::StringRows;

// One chart to draw: main copies the fields into ChartArgs and wraps rows in a StringRows. The
// entries in main are initialised by position, so a field added or moved here shifts the values of
// each of them.
struct GalleryChart {
  const char* type;
  int width, height, columns;
  const char* labels;
  int left, right, top, bottom, y_labels, x_labels, border, divisor;
  std::vector<std::optional<std::string>> rows;
};

// Minutes since midnight as a clock time, wrapping after a day: 1710, the last row of the "line2"
// chart, is 28:30 and comes out as "04:30".
std::string hhmm(int minute) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d:%02d", (minute / 60) % 24, minute % 60);
  return t;
}

// A style row and `n` data rows of `series` smooth, positive series.
std::vector<std::optional<std::string>> line_table(int n, const std::vector<std::string>& styles,
                                                   int step_minutes) {
  std::vector<std::optional<std::string>> rows;
  std::string head = "time";
  // Style j heads data column j, and a separator ends each row, so the header and the data rows
  // have the same number of fields.
  for (const std::string& s : styles) head += "|" + s;
  rows.push_back(head + "|");
  for (int r = 0; r < n; ++r) {
    std::string row = hhmm(9 * 60 + r * step_minutes);
    for (std::size_t j = 0; j < styles.size(); ++j) {
      // Each series is shifted in phase by 1.3 and raised by 10 over the one before, which keeps
      // the curves apart. With four styles the values stay between 15 and 115.
      double v = 50 + 35 * std::sin(r / 6.0 + j * 1.3) + 10 * j;
      row += "|" + std::to_string(static_cast<int>(v));
    }
    rows.push_back(row + "|");
  }
  return rows;
}

// Four series under a fixed header of four colours, one row every five minutes from 00:00; 60 rows
// end at 04:55.
std::vector<std::optional<std::string>> area_table(int n) {
  std::vector<std::optional<std::string>> rows;
  rows.push_back(std::string("time|3366CC|DC3912|FF9900|109618|"));
  for (int r = 0; r < n; ++r) {
    std::string row = hhmm(r * 5);
    for (int j = 0; j < 4; ++j) {
      // The third series falls to zero on every eleventh row (5, 16, 27, 38 and 49 of 60), so the
      // stack is also drawn with an empty layer. The other values lie between 5 and 35.
      int v = static_cast<int>(20 + 15 * std::sin(r / 4.0 + j)) * (r % 11 == 5 && j == 2 ? 0 : 1);
      row += "|" + std::to_string(v);
    }
    rows.push_back(row + "|");
  }
  return rows;
}

// Three series at ten-minute steps from 08:00, so 36 rows end at 13:50. Two are waves of different
// period and the third is a staircase.
std::vector<std::optional<std::string>> manhattan_table(int n) {
  std::vector<std::optional<std::string>> rows;
  rows.push_back(std::string("time|3366CC1|DC391210|109618|"));
  for (int r = 0; r < n; ++r) {
    std::string row = hhmm(8 * 60 + r * 10);
    row += "|" + std::to_string(static_cast<int>(400 + 300 * std::sin(r / 3.0)));
    row += "|" + std::to_string(static_cast<int>(250 + 200 * std::cos(r / 5.0)));
    // Holds each level for four rows: 10, 17, 24, 31, 38, then back to 10 at row 20.
    row += "|" + std::to_string(10 + (r / 4) % 5 * 7);
    rows.push_back(row + "|");
  }
  return rows;
}

std::string thread_state() {
  std::string s;
  // Gives digits '1' to '3' in runs of uneven length, as the value changes at multiples of 17 and
  // of 40: '1' up to index 16, '2' up to 33, '3' up to 39, then '1' again.
  for (int i = 0; i < 240; ++i) s += static_cast<char>('0' + 1 + (i / 17 + i / 40) % 3);
  return s;
}

}  // namespace

// Exit status: 0 when all charts were drawn, 1 when at least one failed, 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<GalleryChart> charts = {
      {"pie", 420, 300, 5, "Running|Waiting|Blocked|Sleeping|New", 10, 10, 10, 10, 0, 0, 1, 0,
       {std::string("45|25|12|15|3|")}},
      {"bar", 560, 300, 10, "Mon|Tue|Wed|Thu|Fri|Sat|Sun|HolidayMonday|Extra|Tenth", 10, 10, 10,
       10, 0, 0, 1, 0, {std::string("12|19|7|15|13|3|5|17|9|11|")}},
      {"line", 800, 300, 4, "", 10, 10, 15, 10, 4, 1, 1, 0,
       line_table(48, {"3366CC0", "DC39121", "FF990000", "10961831"}, 15)},
      {"line2", 800, 300, 3, "", 10, 10, 15, 10, 6, 1, 1, 0,
       line_table(40, {"3366CC1", "DC391210"}, 30)},
      {"manhat", 800, 300, 4, "", 0, 0, 0, 0, 0, 0, 1, 0, manhattan_table(36)},
      {"stackarea", 800, 300, 5, "", 10, 10, 15, 15, 4, 0, 1, 0, area_table(60)},
      {"stackarea2", 800, 300, 5, "", 10, 10, 15, 15, 2, 0, 1, 10, area_table(60)},
      {"thread", 2, 1, 4, "", 0, 0, 0, 0, 0, 0, 0, 0,
       {std::string("-|00CC00|FFCC00|CC0000|"), thread_state()}},
      {"legend", 60, 1, 1, "DC391231|", 0, 0, 0, 0, 0, 0, 0, 0, {std::string("")}},
  };
  int failures = 0;
  for (GalleryChart& c : charts) {
    // Must stay alive until cr_chart returns, since a.file only points into it.
    std::string path = folder + "/" + c.type + ".png";
    ChartArgs a;
    a.file = path.c_str();
    a.type = c.type;
    a.width = c.width;
    a.height = c.height;
    a.columns = c.columns;
    a.labels = c.labels;
    a.left_margin = c.left;
    a.right_margin = c.right;
    a.top_margin = c.top;
    a.bottom_margin = c.bottom;
    a.y_labels = c.y_labels;
    a.x_labels = c.x_labels;
    a.border = c.border;
    a.label_divisor = c.divisor;
    StringRows rows(c.rows);
    char result[velmira::charts::kChartResultCap];
    velmira::charts::cr_chart(a, rows, result, sizeof result);
    std::printf("%-10s %s: %s\n", c.type, path.c_str(), result);
    // Success is recognised by this exact text alone, so a change of wording in the chart code
    // would count each chart as failed. A failure does not stop the remaining charts.
    if (std::string(result) != "Success : Image created") ++failures;
  }
  return failures == 0 ? 0 : 1;
}
