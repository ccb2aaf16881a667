#!/usr/bin/env bash
# Builds and runs the dorvat benchmark and prints one table: figure,
# project, reference (measured in the same run), ratio, goal. Arguments go
# to the program: connection counts (default 1000 10000 50000);
# REPEAT=n sets the repetitions per measurement (default 9); DORVAT=path
# runs another build of the program against the same references.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${BUILD_DIR:-build}
cmake --build "$build_dir" --target dorvat_bench -j 6 >/dev/null
ulimit -n "$(ulimit -Hn)"
exec "$build_dir/bench/dorvat_bench" "$@"
