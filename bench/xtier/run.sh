#!/usr/bin/env bash
# Builds and runs the cache benchmark. Arguments go to the program:
#   [sizes in sessions (default 10000 100000 1000000)] [seconds=S per measurement (default 2)]
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${BUILD_DIR:-build}
cmake --build "$build_dir" --target xtier_bench -j 6 >/dev/null
exec "$build_dir/bench/xtier_bench" "$@"
