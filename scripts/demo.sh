#!/usr/bin/env bash
# Sets up, builds and runs the demo: the Java host loads the native console.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
exec "$java" -Xcheck:jni -Djava.library.path=build \
  -cp build/velmira.jar:build/velmira-demo.jar velmira.demo.Demo build "$@"
