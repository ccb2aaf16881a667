#!/usr/bin/env bash
# Configures and builds the tree. BUILD_DIR (default build) and extra cmake
# arguments may be given, e.g. BUILD_DIR=build-asan scripts/build.sh -DVELMIRA_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
