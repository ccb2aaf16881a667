#!/usr/bin/env bash
# Runs the request path benchmarks against build/ (BUILD_DIR to change it).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
export VELMIRA_BUILD=$build
exec "$java" ${BENCH_JVM_OPTS:-} -Djava.library.path="$build" \
  -cp "$build/velmira.jar:$build/bench/velmira-requests-bench.jar" velmira.bench.requests.RequestsBench "$@"
