#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer with ASan and UBSan, in
# build-fuzz/ or BUILD_DIR) and runs them for SECONDS each, at most JOBS
# (default 6) at once: tests/fuzz/run.sh SECONDS [target...]
# Without targets all of them run. Each target fuzzes its seed corpus
# and regressions, with its dictionary and its folder's flags file when
# present; new corpus entries go to the build folder, never into the tree.
# A crash leaves its input in build-fuzz/fuzz/<target>/ and fails the run.
# The last line of each log gives the executions and the coverage.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${1:?usage: tests/fuzz/run.sh SECONDS [target...]}
shift
build_dir=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-6}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in tests/fuzz/*/; do
    t=$(basename "$d")
    [ -f "$d/fuzz_$t.cpp" ] && targets+=("$t")
  done
fi

scripts/setup.sh
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIRA_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target velmira_fuzz -j "${BUILD_JOBS:-6}" >"$build_dir/fuzz-build.log" 2>&1 ||
  { tail -n 40 "$build_dir/fuzz-build.log" >&2; exit 1; }

run_one() {
  local t=$1 src=$root/tests/fuzz/$1 work=$root/$build_dir/fuzz/$1
  mkdir -p "$work/corpus"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -close_fd_mask=3 -artifact_prefix="$work/")
  [ -f "$src/dict" ] && args+=(-dict="$src/dict")
  [ -f "$src/flags" ] && read -r -a extra <"$src/flags" && args+=("${extra[@]}")
  # The first folder takes the new inputs; the tree's folders only seed
  # (a target may have no regressions yet: git keeps no empty folder).
  local seeds=("$src/corpus")
  [ -d "$src/regressions" ] && seeds+=("$src/regressions")
  if (cd "$work" && "$root/$build_dir/fuzz/fuzz_$t" "${args[@]}" "$work/corpus" "${seeds[@]}" \
        >"$work/log" 2>&1); then
    echo "$t: $(grep -aE '^#[0-9]+' "$work/log" | tail -n 1)"
  else
    echo "$t: FAILED, see $work/log"; grep -aE 'ERROR|SUMMARY' "$work/log" | head -n 3
    return 1
  fi
}

failed=0
running=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
