#!/usr/bin/env bash
# Runs the request path benchmarks against build/ (BUILD_DIR to change it).
# The round trip runs twice: with the whole JVM and the simulated agent it
# starts pinned to one CPU (BENCH_CPU, default the last one this shell may
# use), and unpinned. Arguments pick figures: roundtrip, big, parallel.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
export VELMIRA_BUILD=$build
figures=("$@")
[ ${#figures[@]} -gt 0 ] || figures=(roundtrip big parallel)
read -ra jvm_opts <<<"${BENCH_JVM_OPTS:-}"
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -1 | sed 's/.*-//')}
if [[ " ${figures[*]} " == *" roundtrip "* ]]; then
  echo "== round trip pinned to CPU $cpu"
  taskset -c "$cpu" "$java" "${jvm_opts[@]}" -Djava.library.path="$build" -Dbench.placement="pinned to one CPU" \
    -cp "$build/velmira.jar:$build/bench/velmira-requests-bench.jar" velmira.bench.requests.RequestsBench roundtrip
fi
echo "== unpinned"
exec "$java" "${jvm_opts[@]}" -Djava.library.path="$build" -Dbench.placement=unpinned \
  -cp "$build/velmira.jar:$build/bench/velmira-requests-bench.jar" velmira.bench.requests.RequestsBench "${figures[@]}"
