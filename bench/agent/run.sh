#!/usr/bin/env bash
# Runs the agent benchmarks against build/ (BUILD_DIR to change it): a stack
# dump of 1,000 threads against jcmd Thread.print, a heap dump against jcmd
# GC.heap_dump, and the application's throughput with the agent idle
# against without it. Arguments pick figures: stacks, heapdump, throughput.
# -Dbench.* properties in BENCH_JVM_OPTS change rounds and sizes (see
# AgentBench.java).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
export VELMIRA_BUILD=$build
read -ra jvm_opts <<<"${BENCH_JVM_OPTS:-}"
exec "$java" "${jvm_opts[@]}" -Djava.library.path="$build" \
  -cp "$build/velmira.jar:$build/bench/velmira-agent-bench.jar" velmira.bench.agent.AgentBench "$@"
