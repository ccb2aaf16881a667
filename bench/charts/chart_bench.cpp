// Chart benchmark on equal work: an 800x300 "line" chart of 4 series with
// 1-pixel lines, drawn in store mode, against gnuplot's png terminal
// (libgd) drawing the same data with 1-pixel lines in the same run, at
// 1,000, 10,000 and 100,000 rows:
//  - per plot: gnuplot's time per plot inside one process (goal: at least
//    5 times ours at every size);
//  - as a whole process (1,000 rows): one gnuplot process drawing one plot,
//    start-up included, against one chart here (goal: at least 8 times ours);
//  - charts per second with 16 threads against one (1,000 rows; goal: at
//    least 8).
// Rows in the format of bench/bench_row.h.
//
//   chart_bench [charts-per-thread]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_row.h"
#include "velmira/charts/chart_request.h"
#include "velmira/charts/string_rows.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmira::charts::StringRows;

constexpr int kSizes[] = {1000, 10000, 100000};
constexpr int kSeries = 4;

int value(int r, int j) { return static_cast<int>(500 + 400 * std::sin(r / 40.0 + j * 1.7) + (r * 37 + j * 11) % 60); }

// Row 0: four plain 1-pixel series (size digit 0, no pattern digit).
std::vector<std::optional<std::string>> table(int row_count) {
  std::vector<std::optional<std::string>> rows;
  rows.push_back(std::string("time|3366CC0|DC39120|FF99000|1096180|"));
  for (int r = 0; r < row_count; ++r) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d", (r / 60) % 24, r % 60);
    std::string row = t;
    for (int j = 0; j < kSeries; ++j) row += "|" + std::to_string(value(r, j));
    rows.push_back(row + "|");
  }
  return rows;
}

velmira::charts::ChartArgs line_args() {
  velmira::charts::ChartArgs a;
  a.type = "line";
  a.width = 800;
  a.height = 300;
  a.columns = kSeries + 1;
  a.labels = "time|a|b|c|d|";
  a.left_margin = 10;
  a.right_margin = 10;
  a.top_margin = 15;
  a.bottom_margin = 10;
  a.y_labels = 4;
  a.x_labels = 1;
  a.border = 1;
  return a;
}

// Draws `count` charts; false when any request failed. The table is
// copied once: each chart hands its maximum back in row 0, which is put
// back before the next one, as a caller with its own array would.
bool draw_charts(const std::vector<std::optional<std::string>>& data, int count) {
  velmira::charts::ChartArgs a = line_args();
  StringRows rows(data);
  for (int i = 0; i < count; ++i) {
    rows.rows()[0] = data[0];
    char result[velmira::charts::kChartResultCap];
    velmira::charts::cr_chart(a, rows, result, sizeof result);
    if (result[0] < '0' || result[0] > '9') {
      std::fprintf(stderr, "chart_bench: request failed: %s", result);
      return false;
    }
  }
  return true;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds for `threads` threads drawing `per_thread` charts each.
double run_threads(const std::vector<std::optional<std::string>>& data, int threads, int per_thread) {
  std::vector<std::thread> pool;
  auto t0 = Clock::now();
  for (int t = 0; t < threads; ++t) pool.emplace_back([&] { draw_charts(data, per_thread); });
  for (std::thread& t : pool) t.join();
  return seconds_since(t0);
}

// Seconds for one gnuplot process drawing the data `plots` times, each to
// its own PNG file as a chart request in file mode would.
double run_gnuplot(const std::string& dir, int plots) {
  std::string script = dir + "/plot.gp";
  std::FILE* f = std::fopen(script.c_str(), "w");
  if (f == nullptr) return -1;
  std::fprintf(f,
               "set terminal png size 800,300\n"
               "set grid ytics\nset key off\nset xtics rotate\n"
               "do for [i=1:%d] {\n"
               "  set output '%s/plot.png'\n"
               "  plot '%s/data.txt' using 1:2 with lines lw 1, '' using 1:3 with lines lw 1,"
               " '' using 1:4 with lines lw 1, '' using 1:5 with lines lw 1\n"
               "}\n",
               plots, dir.c_str(), dir.c_str());
  std::fclose(f);
  std::string cmd = "gnuplot " + script + " >/dev/null 2>&1";
  auto t0 = Clock::now();
  int rc = std::system(cmd.c_str());
  double s = seconds_since(t0);
  return rc == 0 ? s : -1;
}

// The data file gnuplot plots: row number and the four values.
bool write_data(const std::string& dir, int row_count) {
  std::string path = dir + "/data.txt";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (int r = 0; r < row_count; ++r) {
    std::fprintf(f, "%d", r);
    for (int j = 0; j < kSeries; ++j) std::fprintf(f, " %d", value(r, j));
    std::fprintf(f, "\n");
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int per_thread = argc > 1 ? std::atoi(argv[1]) : 40;

  char dir_template[] = "/tmp/chart_bench_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  bench::print_load();

  for (int row_count : kSizes) {
    const auto data = table(row_count);
    if (!write_data(dir, row_count)) return 1;
    // Ours and gnuplot's in alternating rounds, so that a change of the
    // machine's load falls on both; medians of the rounds. Fewer charts
    // and plots as the rows grow, about the same time per round.
    const int scale = row_count / 1000;
    const int single = std::max(2, per_thread * 2 / scale);
    const int plots = 1 + std::max(4, 20 / scale);
    const int rounds = row_count >= 100000 ? 3 : 5;
    if (!draw_charts(data, 2)) return 1;
    std::vector<double> ours_v, g1_v, gn_v;
    for (int round = 0; round < rounds; ++round) {
      auto t0 = Clock::now();
      if (!draw_charts(data, single)) return 1;
      ours_v.push_back(seconds_since(t0) / single);
      double g1 = run_gnuplot(dir, 1);
      double gn = run_gnuplot(dir, plots);
      if (g1 < 0 || gn < 0) {
        std::fprintf(stderr, "chart_bench: gnuplot failed\n");
        return 1;
      }
      g1_v.push_back(g1);
      gn_v.push_back(gn);
    }
    const double ours = median(ours_v);
    const double process = median(g1_v);
    // The difference of the two runs takes out the process start-up.
    const double per_plot = (median(gn_v) - process) / (plots - 1);

    std::printf("line chart 800x300, %d rows, %d series of 1-pixel lines, store mode (C++)\n", row_count,
                kSeries);
    char figure[96];
    std::snprintf(figure, sizeof figure, "chart per plot, %d rows, C++ vs gnuplot", row_count);
    bench::print_row(figure, bench::Measure(ours * 1e3, "ms").text, bench::Measure(per_plot * 1e3, "ms").text,
                     per_plot / ours, ">= 5");
    if (row_count == kSizes[0]) {
      bench::print_row("chart vs gnuplot process, C++", bench::Measure(ours * 1e3, "ms").text,
                       bench::Measure(process * 1e3, "ms").text, process / ours, ">= 8");
    }
  }

  // 16 threads against one, the same number of charts per thread.
  const auto data = table(kSizes[0]);
  const double one = run_threads(data, 1, per_thread * 4);
  const double sixteen = run_threads(data, 16, per_thread * 4);
  const double tp1 = per_thread * 4 / one;
  const double tp16 = 16.0 * per_thread * 4 / sixteen;
  std::printf("%u hardware threads\n", std::thread::hardware_concurrency());
  bench::print_row("charts/s, 16 threads vs 1", bench::Measure(tp16, "/s", 1).text,
                   bench::Measure(tp1, "/s", 1).text, tp16 / tp1, ">= 8");
  bench::print_load();

  std::remove((std::string(dir) + "/data.txt").c_str());
  std::remove((std::string(dir) + "/plot.png").c_str());
  std::remove((std::string(dir) + "/plot.gp").c_str());
  rmdir(dir);
  return 0;
}
