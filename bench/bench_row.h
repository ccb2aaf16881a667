// The one table format of the benchmarks: every figure is printed as a line
//   ROW|<figure>|<project>|<reference>|<ratio>|<goal>
// with the project's and the reference's measurements from the same run.
// bench/run-all.sh collects these lines of every benchmark into one table;
// the rest of a benchmark's output is for reading.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace bench {

inline void print_row(const char* figure, const char* project, const char* reference,
                      double ratio, const char* goal) {
  std::printf("ROW|%s|%s|%s|%.2f|%s\n", figure, project, reference, ratio, goal);
  std::fflush(stdout);
}

// "<value> <unit>" with the given decimals, for the project and reference columns.
struct Measure {
  char text[48];
  Measure(double value, const char* unit, int decimals = 3) {
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
  }
};

// The machine's load averages, to print beside the figures.
inline void print_load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  }
}

}  // namespace bench
