#!/usr/bin/env bash
# Runs the cross-tier benchmark on a private PostgreSQL against build/
# (BUILD_DIR to change it): a full correlation of 200 sessions against psql
# and ss -tnpH as whole commands. -Dbench.sessions=N and -Dbench.rounds=N
# in BENCH_JVM_OPTS change its size.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
jdbc=/usr/share/java/postgresql.jar
[ -f "$jdbc" ] || { echo "no $jdbc: scripts/setup.sh installs the PostgreSQL JDBC driver" >&2; exit 1; }
export VELMIRA_BUILD=$build VELMIRA_SOURCE=$PWD
read -ra jvm_opts <<<"${BENCH_JVM_OPTS:-}"
exec "$java" "${jvm_opts[@]}" -Djava.library.path="$build" \
  -cp "$build/velmira.jar:$build/velmira-console.jar:$build/bench/velmira-pgxtier-bench.jar:$jdbc" \
  velmira.bench.pgxtier.PgXtierBench "$@"
