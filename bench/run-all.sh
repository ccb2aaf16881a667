#!/usr/bin/env bash
# Runs every benchmark under bench/ (each folder's run.sh, or only the
# folders named as arguments) and prints one table of their rows: figure,
# project, reference measured in the same run, ratio, goal and whether it
# is met, with the machine's load before and after. A benchmark prints its
# rows as "ROW|figure|project|reference|ratio|goal" (bench/bench_row.h); one
# that prints none, or fails, gets a row saying so. Each benchmark's whole
# output is kept in a log folder named at the end.
#
#   BUILD_DIR=build bench/run-all.sh [charts alerts ...]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
export BUILD_DIR=${BUILD_DIR:-build}
logs=$(mktemp -d /tmp/velmira-bench-XXXXXX)

if [ $# -gt 0 ]; then
  runs=()
  for name in "$@"; do runs+=("bench/$name/run.sh"); done
else
  runs=(bench/*/run.sh)
fi

rows=$logs/rows
: >"$rows"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for run in "${runs[@]}"; do
  name=$(basename "$(dirname "$run")")
  if [ ! -x "$run" ]; then
    echo "ROW|$name: no run.sh|-|-|-|-" >>"$rows"
    continue
  fi
  echo "running $name ..." >&2
  "$run" >"$logs/$name.log" 2>&1
  rc=$?
  found=$(grep -c '^ROW|' "$logs/$name.log")
  grep '^ROW|' "$logs/$name.log" >>"$rows"
  if [ "$rc" -ne 0 ]; then
    echo "ROW|$name: failed (exit $rc), see its log|-|-|-|-" >>"$rows"
  elif [ "$found" -eq 0 ]; then
    echo "ROW|$name: no table rows, see its log|-|-|-|-" >>"$rows"
  fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "load average before: $load_before, after: $load_after ($(nproc) processors)"
awk -F'|' '
  function met(ratio, goal,   op, want) {
    if (ratio == "-" || goal == "-") return "-"
    split(goal, g, " "); op = g[1]; want = g[2] + 0
    if (op == ">=") return (ratio + 0 >= want) ? "yes" : "NO"
    if (op == "<=") return (ratio + 0 <= want) ? "yes" : "NO"
    if (op == ">") return (ratio + 0 > want) ? "yes" : "NO"
    if (op == "<") return (ratio + 0 < want) ? "yes" : "NO"
    return "?"
  }
  { n++; for (i = 2; i <= 6; i++) cell[n, i] = $i; cell[n, 7] = met($5, $6)
    for (i = 2; i <= 7; i++) if (length(cell[n, i]) > w[i]) w[i] = length(cell[n, i]) }
  END {
    split("|figure|project|reference|ratio|goal|met", h, "|")
    for (i = 2; i <= 7; i++) if (length(h[i]) > w[i]) w[i] = length(h[i])
    for (i = 2; i <= 7; i++) printf "%-*s  ", w[i], h[i]; printf "\n"
    for (r = 1; r <= n; r++) { for (i = 2; i <= 7; i++) printf "%-*s  ", w[i], cell[r, i]; printf "\n" }
  }' "$rows"
echo "logs: $logs"
