#!/usr/bin/env bash
# Builds and runs the chart benchmark: an 800x300 "line" chart of 1,000
# rows and 4 series in store mode, against gnuplot's libgd png terminal
# drawing the same data, and 16 threads against one.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
command -v gnuplot >/dev/null || { echo "chart_bench: gnuplot not found (scripts/setup.sh installs gnuplot-nox)" >&2; exit 1; }
cmake --build "$build" -j 6 --target chart_bench >/dev/null
exec "$build/bench/chart_bench" "$@"
