#!/usr/bin/env bash
# The console's page in a real browser: a console serving its page, two JVMs
# of the demo application with the agent, and dorvat, all over plain TCP on
# loopback; then page_browser.py drives headless Chromium through Selenium
# (listing, a thread dump, the charts, an agent killed and gone). Every wait
# is bounded; everything started here is ended here.
set -uo pipefail
build=${BUILD_DIR:?}
src=${VELMIRA_SOURCE:?}
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
python=${VELMIRA_PYTHON:-/usr/bin/python3}
timeout_s=5        # the console's request time-out
poll_s=10          # the poll interval an agent's death is noticed within
work=$(mktemp -d "${TMPDIR:-/tmp}/velmira-browser.XXXXXX")
pids=()
console_pid=

# shellcheck disable=SC2317  # run by the EXIT trap, which shellcheck does not follow
cleanup() {
  exec 7>&- 2>/dev/null || true
  local p
  if [ -n "$console_pid" ]; then
    for _ in $(seq 100); do kill -0 "$console_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

show() {
  local f
  for f in "$work"/*.log "$work"/*.err; do
    [ -s "$f" ] && { echo "== $f"; tail -n 40 "$f"; }
  done
}
die() { echo "browser_test: $*" >&2; show >&2; exit 1; }

await() {  # file seconds pattern
  for _ in $(seq $(($2 * 10))); do
    grep -qE "$3" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

mkfifo "$work/console.in"
"$java" -Xcheck:jni -Djava.library.path="$build" -cp "$build/velmira.jar:$build/velmira-console.jar" \
  velmira.console.Console --port 0 --http 0 --timeout $timeout_s \
  < "$work/console.in" > "$work/console.log" 2> "$work/console.err" &
console_pid=$!
pids+=("$console_pid")
exec 7> "$work/console.in"
await "$work/console.log" 30 '^page: ' || die "the console did not serve its page"
port=$(sed -n 's/^listener: port \([0-9]*\).*/\1/p' "$work/console.log")
url=$(sed -n 's/^page: //p' "$work/console.log")

mkfifo "$work/jvm.in"
jvm_pid=()
for id in 7001 7002; do
  "$java" -Xcheck:jni -Xmx128m "-agentpath:$build/libvelmira-agent.so=console=127.0.0.1:$port,id=$id,pool=shop" \
    -cp "$build/velmira-agentdemo.jar" velmira.agentdemo.DemoApp --stdin < "$work/jvm.in" > "$work/jvm-$id.log" 2>&1 &
  pids+=($!)
  jvm_pid+=($!)
done
exec 8> "$work/jvm.in"
# The JVM the browser test kills: the shell reaps it without a "Killed" notice.
disown "${jvm_pid[1]}"
# Values of yolsecurecommunication other than 0 and 1 run dorvat's link as plain TCP.
LOGNAME=browser-db "$build/dorvat" yolconshost=127.0.0.1 yolconsport="$port" yolconsretry=0 \
  yolsecurecommunication=2 yolwalletlocation=file:/unused yolwalletpassword=unused yoljvmid=9901 yolloglevel=0 \
  < /dev/null > "$work/dorvat.log" 2>&1 &
pids+=($!)

echo "wait 3 60" >&7
await "$work/console.log" 70 '^(agents: 3 registered|FAIL wait)' || die "no answer to wait"
grep -q '^agents: 3 registered' "$work/console.log" || die "the agents did not register"
for id in 7001 7002; do
  await "$work/jvm-$id.log" 30 '^ready pid=' || die "JVM $id did not get ready"
done

"$python" "$src/tests/browser/page_browser.py" "$url" "${jvm_pid[1]}" 7001 9901 7002 \
  --bound $((poll_s + timeout_s))
rc=$?
echo quit >&7
exec 7>&-
exec 8>&-
if grep -qE 'WARNING in native method|FATAL ERROR in native method' "$work"/*.log "$work"/*.err; then
  echo "browser_test: JNI warnings" >&2
  rc=1
fi
[ $rc = 0 ] || show >&2
exit $rc
