#!/usr/bin/env bash
# Runs the console-link benchmarks from a build directory (default build).
set -euo pipefail
build=${1:-build}
for b in storm roundtrip bulk; do
  echo "== $b"
  "$build/bench/bench_link_$b" 2>/dev/null
done
