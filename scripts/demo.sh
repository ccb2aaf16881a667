#!/usr/bin/env bash
# The whole system on one machine: sets up, builds, then in a temporary
# folder makes wallets and runs the reference console with its listener
# over TLS, dorvat over TLS, three JVMs of the demo application with the
# agent loaded at start, over TLS in two pools, and a private PostgreSQL
# cluster that one of them works on; then one readable line (or view) per
# step, and a clean shutdown.
# The charts, index.html and the heap dump stay in the folder it names.
#
#   scripts/demo.sh [--serve] [--no-build]
#
# --serve      keeps the console and its web page up until interrupted
# --no-build   skips set-up and build (BUILD_DIR, default build, must hold a build)
# DEMO_HTTP_PORT picks the page's port (default: a free one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
serve=0
build_first=1
for a in "$@"; do
  case $a in
    --serve) serve=1 ;;
    --no-build) build_first=0 ;;
    *) echo "usage: scripts/demo.sh [--serve] [--no-build]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-build}
if [ $build_first = 1 ]; then
  # What running needs, and only the demo's own programs, libraries and
  # jars: no test, fuzz or benchmark is built.
  scripts/setup.sh
  export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
  cmake -S . -B "$build" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target velmira velmira_jar velmira_console_jar dorvat \
    velmira_agent velmira_agentdemo_jar dbstandin
fi
[[ $build = /* ]] || build=$root/$build
java=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java
for f in libvelmira-agent.so velmira-agentdemo.jar; do
  [ -e "$build/$f" ] || { echo "no $build/$f: build first (scripts/build.sh)" >&2; exit 1; }
done
jdbc=/usr/share/java/postgresql.jar
[ -f "$jdbc" ] || { echo "no $jdbc: scripts/setup.sh installs the PostgreSQL JDBC driver" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmira-demo.XXXXXX")
chmod 755 "$work"
secret=$work/secret   # wallets and their password; removed at the end
mkdir -m 700 "$secret"
heap=$work/heap      # where the agents write heap dumps
mkdir "$heap"
# Every child starts in a session (and process group) of its own, led by
# itself, so that the cleanup reaches what it starts in turn and Ctrl-C
# reaches only this script, whose trap ends them: pids holds the groups'
# leaders. The PostgreSQL server daemonises; pg_ctl stops it.
pids=()
jvm_pids=()
console_pid=
trapd_pid=
pgdir=
failed=0
grace=10   # seconds the children get to end on their own at the exit

say() { printf '%s\n' "$*"; }
fail() { say "FAIL $*"; failed=1; }

# True while a process of the group led by $1 is alive (a zombie left to
# a parent that does not reap it does not count), read from /proc.
group_alive() {
  local g=$1 f st fields
  for f in /proc/[0-9]*/stat; do
    { read -r st < "$f"; } 2>/dev/null || continue
    read -r -a fields <<< "${st##*) }"   # state, parent, group, ...
    [ "${fields[2]}" = "$g" ] && [ "${fields[0]}" != Z ] && return 0
  done
  return 1
}

# Waits up to $2 seconds for process $1 to end; false if it has not.
wait_ended() {
  local _
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# On every exit: the console's, the JVMs' and the stand-in's inputs are
# closed, which ends them (and with the console, dorvat); whatever is left
# after the grace is sent TERM, group by group, and KILL two seconds later;
# then every child is reaped.
# shellcheck disable=SC2317  # run by the EXIT trap, which shellcheck does not follow
cleanup() {
  trap - EXIT INT TERM
  exec 7>&- 2>/dev/null || true
  exec 8>&- 2>/dev/null || true
  exec 9>&- 2>/dev/null || true
  local groups=() p left
  for p in $console_pid "${pids[@]}" $trapd_pid; do groups+=("$p"); done
  local sig wait_s
  for sig in none TERM KILL; do
    wait_s=2
    if [ "$sig" = none ]; then
      wait_s=$grace
    else
      for p in "${groups[@]}"; do kill -s "$sig" -- "-$p" 2>/dev/null || true; done
    fi
    for _ in $(seq $((wait_s * 10 + 1))); do
      left=
      for p in "${groups[@]}"; do if group_alive "$p"; then left=1; fi; done
      if [ -z "$left" ]; then break; fi
      sleep 0.1
    done
    if [ -z "$left" ]; then break; fi
  done
  for p in "${groups[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -z "$pgdir" ] || tools/pgcluster stop "$pgdir" || true
  rm -rf "$secret" "$work"/*.in "$work/dorvat-wallet" "$work/dorvat"
}
trap cleanup EXIT
# An interrupted demo ends at once, through the cleanup.
trap 'grace=0; exit 130' INT
trap 'grace=0; exit 143' TERM

# Waits up to $2 seconds for file $1 to hold a line matching $3.
await() {
  for _ in $(seq $(($2 * 20))); do
    grep -qE "$3" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

say "== velmira demo in $work"
openssl rand -hex 16 > "$secret/password"
chmod 600 "$secret/password"
tools/make-wallets "$secret/wallets" - < "$secret/password" > "$work/make-wallets.log" 2>&1 \
  || { cat "$work/make-wallets.log" >&2; exit 1; }
say "wallets: CA, console and agent identities in $secret/wallets (removed at the end)"

# A private PostgreSQL cluster on loopback (as the postgres user when this
# runs as root); dorvat runs as its owner, to read its server processes'
# descriptors, with a copy of the agent wallet that user may read.
mkdir "$work/pg"
pgdir=$work/pg
pgout=$(tools/pgcluster start "$pgdir") || { echo "PostgreSQL did not start" >&2; exit 1; }
dbport=${pgout#PORT }
dburl=jdbc:postgresql://127.0.0.1:$dbport/postgres
say "database: PostgreSQL $(tools/pgcluster psql "$pgdir" -tAc 'show server_version'), private cluster on 127.0.0.1:$dbport"

# snmptrapd on loopback port 162 (where traps go), decoding to its log.
trapd=$(command -v snmptrapd || echo /usr/sbin/snmptrapd)
# Its own folder: it looks through its MIB folder, which must hold no fifo.
mkdir "$work/snmp"
printf 'disableAuthorization yes\n' > "$work/snmp/snmptrapd.conf"
# Another program may hold the port for a moment (the trap tests do): try
# for a few seconds.
for _ in 1 2 3 4 5 6; do
  SNMP_PERSISTENT_DIR=$work/snmp setsid "$trapd" -f -Lo -n -On -C -c "$work/snmp/snmptrapd.conf" -m "" \
    -M "$work/snmp" udp:127.0.0.1:162 > "$work/snmptrapd.log" 2>&1 < /dev/null &
  trapd_pid=$!
  if await "$work/snmptrapd.log" 5 'NET-SNMP version' && sleep 0.2 && kill -0 $trapd_pid 2>/dev/null
  then
    break
  fi
  kill $trapd_pid 2>/dev/null || true
  wait_ended $trapd_pid 2 || kill -s KILL $trapd_pid 2>/dev/null || true
  wait $trapd_pid 2>/dev/null || true
  trapd_pid=
  sleep 1
done
if [ -n "$trapd_pid" ]; then
  pids+=("$trapd_pid")
  say "snmptrapd: udp 127.0.0.1:162"
elif [ "$(id -u)" -ne 0 ] && [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt 162 ]; then
  # Traps go to port 162, which only root may bind here: the trap is still
  # sent, but nobody decodes it.
  say "snmptrapd: not started (port 162 is privileged; run the demo as root to see the trap decoded)"
else
  fail "snmptrapd did not start: $(head -c 300 "$work/snmptrapd.log")"
fi

# The reference console: password first, then commands, on its input.
mkfifo "$work/console.in"
http=()
[ $serve = 1 ] && http=(--http "${DEMO_HTTP_PORT:-0}")
setsid "$java" -Xcheck:jni -Djava.library.path="$build" \
  -cp "$build/velmira.jar:$build/velmira-console.jar:$jdbc" velmira.console.Console \
  --port 0 --secure 1 --wallet "file:$secret/wallets/console" --password-stdin \
  --pool "" --heap-dir "$heap" --rules "maxthreads=200" "${http[@]}" \
  < "$work/console.in" > "$work/console.log" 2> "$work/console.err" &
console_pid=$!
exec 7> "$work/console.in"
cat "$secret/password" >&7
await "$work/console.log" 20 '^listener: port ' \
  || { cat "$work/console.log" "$work/console.err" >&2; echo "the console did not start" >&2; exit 1; }
port=$(sed -n 's/^listener: port \([0-9]*\).*/\1/p' "$work/console.log")
grep '^listener: ' "$work/console.log"

# dorvat over TLS as the cluster's owner, password on its standard input;
# it ends when the console closes the link (yolconsretry=0).
# The owner may not enter the build folder (a checkout in root's home):
# it runs a copy of dorvat from the demo's folder.
(umask 077 && cp -r "$secret/wallets/agent" "$work/dorvat-wallet")
install -m 755 "$build/dorvat" "$work/dorvat"
[ "$(id -u)" -ne 0 ] || chown -R postgres "$work/dorvat-wallet"
setsid tools/pgcluster as-owner "$pgdir" env LOGNAME=demo-db "$work/dorvat" yolconshost=127.0.0.1 \
  yolconsport="$port" yolconsretry=0 yolsecurecommunication=1 yolwalletlocation="file:$work/dorvat-wallet" \
  yoljvmid=9901 yolloglevel=0 < "$secret/password" > "$work/dorvat.log" 2>&1 &
dorvat_pid=$!
pids+=("$dorvat_pid")

# Three JVMs of the demo application (its worker threads, a contended
# lock, a thread parked in a known frame, a waiting thread; 7001 also a
# deadlock of two threads) with the agent loaded at start, over TLS with
# the agent wallet; the password file is the one in the private folder,
# never a command-line argument. 7101 works on the PostgreSQL through its
# JDBC driver: short transactions, a slow query, and a transaction that
# waits for another's row lock, each connection named after its thread.
# They start at once and end when their shared input closes.
mkfifo "$work/jvm.in"
start_jvm() {
  local id=$1 pool=$2 extra=$3
  shift 3
  setsid "$java" -Xcheck:jni -Xmx256m \
    "-agentpath:$build/libvelmira-agent.so=console=127.0.0.1:$port,id=$id,pool=$pool$extra,secure=1,wallet=$secret/wallets/agent,password-file=$secret/password" \
    -cp "$build/velmira-agentdemo.jar:$jdbc" velmira.agentdemo.DemoApp --stdin "$@" \
    < "$work/jvm.in" > "$work/jvm-$id.log" 2>&1 &
  pids+=($!)
  jvm_pids+=($!)
}
start_jvm 7001 shop "" --deadlock
start_jvm 7002 shop ""
start_jvm 7101 billing ",dbport=$dbport" --pg "$dburl" "$pgdir/password" --pg-demo
exec 9> "$work/jvm.in"
# Waits up to $3 seconds for JVM $1 (process $2) to say it is ready; false
# at once when it ended (a bad agent option stops it).
await_ready() {
  for _ in $(seq $(($3 * 20))); do
    grep -q '^ready pid=' "$work/jvm-$1.log" 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.05
  done
  grep -q '^ready pid=' "$work/jvm-$1.log" 2>/dev/null
}
i=0
for id in 7001 7002 7101; do
  if await_ready "$id" "${jvm_pids[$i]}" 60; then
    say "JVM $id: $(sed -n 's/^ready //p' "$work/jvm-$id.log"), the agent loaded at start"
  else
    fail "JVM $id did not get ready: $(tail -c 300 "$work/jvm-$id.log")"
  fi
  i=$((i + 1))
done

mkdir -p "$work/charts"
{
  echo "wait 4 60"
  echo "agents"
  echo "pool shop"
  echo "req thrinfo 7001"
  echo "stack 7001 demo-parked"
  echo "req monwaitinfo 7001"
  echo "req showlocals 7001 demo-parked"
  echo "req showobject 7001 5"
  echo "req jvmheapsummary 7001"
  echo "heapdump 7001 60"
  echo "req getdbdata 7101"
  echo "xtier $dburl $pgdir/password demo-db"
  echo "charts $work/charts"
  echo "chart 7002 line 640 240 $work/charts/7002-line-store.png"
  echo "trap 127.0.0.1 \"heap above 90 percent\" 7001"
  echo "transform \"order 4711\" demo-key"
  echo "hash abc"
} >&7
if [ $serve = 1 ]; then
  await "$work/console.log" 20 '^(hash|FAIL hash): ' || true
  # The page's address carries its token: shown once, on the serving line.
  sed -n '/^listener: /,$p' "$work/console.log" | grep -Ev '^(listener|page): '
  say "serving: $(sed -n 's/^page: //p' "$work/console.log") (Ctrl-C ends)"
  trap "" PIPE
  trap 'echo quit >&7 2>/dev/null || true' INT TERM
  while kill -0 "$console_pid" 2>/dev/null; do wait "$console_pid" || true; done
else
  echo "quit" >&7
  # Its steps take half a minute at most; a console still running after
  # two is stuck, and the cleanup ends it.
  if ! wait_ended "$console_pid" 120; then
    fail "the console did not end"
  elif ! wait "$console_pid"; then
    fail "the console reported a failed step"
  fi
fi
exec 7>&-
# Console lines after its start, with the native side's own log lines left
# out; a view's lines are indented under its heading.
sed -n '/^listener: /,$p' "$work/console.log" | grep -v '^listener: ' \
  | grep -E '^((registered|removed|showjvm|pool|agents|thrinfo|stack|monwaitinfo|showlocals|showobject|jvmheapsummary|heapdump|getdbdata|xtier|charts|chart|trap|transform|hash|rules|shutdown|FAIL|page)[: ]|  )' \
  | { [ $serve = 1 ] && grep -E '^(removed|shutdown|FAIL)' || cat; } || true
grep -q '^FAIL' "$work/console.log" && failed=1
if grep -qE 'WARNING in native method|FATAL ERROR in native method' "$work/console.log" \
    "$work/console.err"; then
  fail "JNI warnings in $work/console.log or console.err"
fi
# What only a real agent knows, as the views show it.
check_view() { grep -qE "$1" "$work/console.log" || fail "$2"; }
if [ $serve = 0 ]; then
  check_view '^  [0-9]+ +demo-lock-waiter +BLOCKED ' "thrinfo shows no BLOCKED demo-lock-waiter"
  check_view '^      at velmira\.agentdemo\.DemoApp\.parkedFrame\(DemoApp\.java:[0-9]+\)$' \
    "the stack of demo-parked has no parkedFrame"
  check_view '^  demo-lock-waiter \(id [0-9]+\) BLOCKED waits for java\.lang\.Object@[0-9a-f]+, owned by demo-lock-holder \(id [0-9]+\)$' \
    "monwaitinfo names no owner of the contended monitor"
  check_view '^  DEADLOCK: demo-dead-[ab] ' "monwaitinfo names no deadlock"
  check_view '^          int answer = 42$' "showlocals shows no answer = 42"
  check_view '^          java\.lang\.String label = "known-local-value"$' "showlocals shows no label"
  # shellcheck disable=SC2016  # the $ of a class name in a regular expression
  check_view '^  [0-9]+ +[0-9]+ +velmira\.agentdemo\.DemoApp\$Allocated$' \
    "the histogram's head has no DemoApp\$Allocated"
  check_view '^  .+ +Heap memory +[0-9]+ ' "jvmheapsummary shows no heap pool"
  check_view '^  [0-9]+ +shop +[^ ]+:7001 +[^ ]+ +[^ ]+ +Active +[0-9:]{8} \([0-9]+ s ago\)$' \
    "the agent listing shows no 7001 with when it last answered"
  check_view '^  to 127\.0\.0\.1:[0-9]+ from client port [0-9]+, in a JDBC call: pg-slow ' \
    "getdbdata names no thread in a JDBC call"
  check_view '^xtier: [0-9]+ sessions, [0-9]+ with a Java owner, 0 client-port mismatches$' \
    "xtier found client ports that pg_stat_activity does not show"
  check_view '^  pid [0-9]+ pg-slow \[active, waits on Timeout/PgSleep\] port [0-9]+ -> .*:7101 thread pg-slow \(' \
    "xtier maps the slow query to no thread"
  check_view '^  pid [0-9]+ pg-lock-waiter \[active, waits on Lock/transactionid\] port [0-9]+ -> .*:7101 thread pg-lock-waiter \(.*; blocked by pid [0-9]+ \(thread pg-lock-holder\)$' \
    "xtier shows no lock waiter and its blocker"
  check_view '^  pid [0-9]+ velmira-console \[active\] port [0-9]+ -> no Java owner$' \
    "xtier gives the console's own session an owner"
  if grep -qE 'WARNING in native method|FATAL ERROR in native method' "$work"/jvm-*.log; then
    fail "JNI warnings in the JVMs' logs ($work/jvm-*.log)"
  fi
  dump=$(find "$heap" -maxdepth 1 -name '*.hprof' | head -1)
  if [ -n "$dump" ] && [ "$(head -c 18 "$dump")" = "JAVA PROFILE 1.0.2" ]; then
    say "heap dump file: $dump ($(stat -c %s "$dump") bytes, HPROF \"JAVA PROFILE 1.0.2\")"
  else
    fail "no HPROF file in $heap"
  fi
fi

# The trap as snmptrapd decoded it.
if [ $serve = 0 ] && [ -z "$trapd_pid" ]; then
  say "trap sent, not decoded: no snmptrapd on port 162"
elif [ $serve = 0 ]; then
  if await "$work/snmptrapd.log" 5 'heap above 90 percent'; then
    trap_oid=$(grep -o '4\.1\.0 = OID: [.0-9]*' "$work/snmptrapd.log" | head -1 | sed 's/.*OID: //')
    values=$(grep -o 'STRING: "[^"]*"' "$work/snmptrapd.log" | sed 's/STRING: //' | paste -sd' ')
    say "trap decoded by snmptrapd: trap $trap_oid, texts $values"
  else
    fail "snmptrapd decoded no trap: $(tail -c 300 "$work/snmptrapd.log")"
  fi
fi

# Clean shutdown: dorvat ends on the lost link, the JVMs when their input
# closes, snmptrapd on TERM, PostgreSQL by pg_ctl.
exec 9>&-
{ [ -n "$trapd_pid" ] && kill "$trapd_pid"; } 2>/dev/null || true
for p in "${pids[@]}"; do wait_ended "$p" 5 || true; done
if kill -0 "$dorvat_pid" 2>/dev/null; then
  fail "dorvat: still running"
elif wait "$dorvat_pid"; then
  say "dorvat: stopped (status 0)"
else
  fail "dorvat: $(tail -c 300 "$work/dorvat.log")"
fi
left=
for p in "${pids[@]}" $console_pid; do
  for _ in $(seq 50); do group_alive "$p" || break; sleep 0.1; done
  if group_alive "$p"; then left="$left $p"; fi
done
if tools/pgcluster stop "$pgdir"; then say "PostgreSQL: stopped"; pgdir=; else fail "PostgreSQL did not stop"; fi
if [ -n "$left" ]; then fail "still running:$left"; else say "nothing left running"; fi
if ss -Htln "sport = :$port" | grep -q .; then fail "port $port still listening"; fi

say "page: $work/charts/index.html ($(find "$work/charts" -maxdepth 1 -name '*.png' | wc -l) PNG files), heap dumps in $heap"
exit $failed
