#!/usr/bin/env bash
# Builds and runs the answer-buffer benchmark: Yol.yolreq latency for small
# and 10 MB answers, from 1 and 16 threads at once, against a raw loopback
# exchange of the same bytes with the same simulated agent into a buffer
# kept resident (in the same run), and the resident answer-buffer memory
# left after 16 and 64 idle threads had a 10 MB answer each.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
cmake --build "$build" -j 6 --target buffers_bench >/dev/null
exec "$build/bench/buffers_bench" "$@" 2>/dev/null
