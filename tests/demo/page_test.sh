#!/usr/bin/env bash
# Runs the demo with --serve, fetches the console's page, an agent's chart
# and the cross-tier table over HTTP (PageCheck.java), then ends the demo
# with SIGTERM and checks that it shut down cleanly.
set -uo pipefail
src=${VELMIRA_SOURCE:?}
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$src/scripts/demo.sh" --serve --no-build > "$out" 2>&1 &
demo=$!
url=
for _ in $(seq 600); do
  url=$(sed -n 's/^serving: \(http[^ ]*\).*/\1/p' "$out")
  [ -n "$url" ] && break
  kill -0 $demo 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  cat "$out"
  echo "page_test: the demo did not start serving" >&2
  kill $demo 2>/dev/null
  wait $demo
  exit 1
fi
"$java" "$(dirname "$0")/PageCheck.java" "$url"
rc=$?
kill -TERM $demo
for _ in $(seq 300); do kill -0 $demo 2>/dev/null || break; sleep 0.1; done
if kill -0 $demo 2>/dev/null; then
  echo "page_test: the demo did not end on SIGTERM" >&2
  kill -KILL $demo
  rc=1
fi
wait $demo
demo_rc=$?
cat "$out"
grep -q '^nothing left running' "$out" || { echo "page_test: processes left running" >&2; rc=1; }
[ $demo_rc = 0 ] || { echo "page_test: the demo ended with status $demo_rc" >&2; rc=1; }
exit $rc
