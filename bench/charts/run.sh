#!/usr/bin/env bash
# Builds and runs the chart benchmarks: an 800x300 "line" chart of 1,000
# rows and 4 series of 1-pixel lines in store mode, from C++ and from Java,
# against gnuplot's png terminal drawing the same data, and 16 threads
# against one. The argument (charts per thread) goes to the C++ program.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
command -v gnuplot >/dev/null || { echo "chart_bench: gnuplot not found (scripts/setup.sh installs gnuplot-nox)" >&2; exit 1; }
cmake --build "$build" -j 6 --target chart_bench velmira_charts_bench >/dev/null
"$build/bench/chart_bench" "$@"
exec "$java" -Djava.library.path="$build" \
  -cp "$build/velmira.jar:$build/bench/velmira-charts-bench.jar" velmira.bench.charts.ChartsBench
