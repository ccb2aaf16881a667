#!/usr/bin/env bash
# Builds and runs the trap benchmarks: the alarm and yol_send_snmp against a
# bare sendto loop from C++, then Yol.yolSendSNMP against a bare datagram
# send from Java. The argument (sends per round) goes to both programs.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
cmake --build "$build" -j 6 --target trap_bench velmira_traps_bench >/dev/null
"$build/bench/trap_bench" "$@"
exec "$java" -Djava.library.path="$build" -cp "$build/velmira.jar:$build/bench/velmira-traps-bench.jar" \
  velmira.bench.alerts.TrapsBench "$@"
