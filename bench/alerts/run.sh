#!/usr/bin/env bash
# Builds and runs the trap benchmark: yol_send_snmp against a bare sendto
# loop. The argument (sends per round) goes to the program.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
cmake --build "$build" -j 6 --target trap_bench >/dev/null
exec "$build/bench/trap_bench" "$@"
