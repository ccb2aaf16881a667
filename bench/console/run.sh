#!/usr/bin/env bash
# Runs the console's live-metrics benchmark: the CPU the poller takes while
# it polls 256 simulated agents every 10 s, against the same console with
# the agents connected and not polled, and the heap a day's history of 256
# agents holds. The argument is the seconds of each measured phase (60).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
cmake --build "$build" -j 6 --target velmira_console_bench agentsim >/dev/null
# 256 agent links and their requests: more descriptors than a default limit of 1024 may leave.
ulimit -n 4096 2>/dev/null || true
# The listener names every agent connection on standard error; those lines are left out.
"$java" -Xmx512m -Djava.library.path="$build" \
  -cp "$build/velmira.jar:$build/velmira-console.jar:$build/bench/velmira-console-bench.jar" \
  velmira.console.ConsoleBench "$build/agentsim" "${1:-60}" 2> >(grep -v '^YOL Console :Agent connection' >&2)
