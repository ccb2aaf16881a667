#!/usr/bin/env bash
# Configures and builds the tree. BUILD_DIR (default build) and extra cmake
# arguments may be given, e.g. BUILD_DIR=build-asan scripts/build.sh -DVELMIRA_SANITIZE=ON;
# BUILD_DIR=build-i386 scripts/build.sh -DVELMIRA_ARCH=i386 builds for 32-bit x86
# (and first installs what that build needs); BUILD_DIR=build-windows
# scripts/build.sh -DVELMIRA_ARCH=windows cross-builds velmira.dll for x86-64
# Windows (and first installs and cross-builds what that build needs).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
arch=
for arg in "$@"; do
  case $arg in -DVELMIRA_ARCH=*) arch=${arg#-DVELMIRA_ARCH=} ;; esac
done
if [ "$arch" = i386 ]; then
  scripts/setup.sh --i386
  export JAVA_HOME=${JAVA_HOME_I386:-/usr/lib/jvm/java-17-openjdk-i386}
elif [ "$arch" = windows ]; then
  scripts/setup.sh --windows
  DEPS="$build_dir/deps" scripts/windows-deps.sh
  export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
else
  export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
fi
cmake -S . -B "$build_dir" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
