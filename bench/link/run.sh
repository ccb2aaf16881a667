#!/usr/bin/env bash
# Runs the console-link benchmarks from a build directory (the argument,
# else BUILD_DIR, default build).
set -euo pipefail
build=${1:-${BUILD_DIR:-build}}
for b in storm roundtrip bulk; do
  echo "== $b"
  "$build/bench/bench_link_$b" 2>/dev/null
done
