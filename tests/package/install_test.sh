#!/usr/bin/env bash
# Installs the Debian packages as a user does and runs them from the
# installed paths: dorvat --version, the unit checked by systemd-analyze
# (when there), wallets from the installed make-wallets, the installed
# console with its listener over TLS, then the installed agent inside the
# installed demo application and the installed dorvat, which both
# register with it; then purges them. Meant for a fresh Debian 12 (root,
# or sudo).
#
#   tests/package/install_test.sh DEBDIR
#
# DEBDIR holds the .deb files of tests/package/build_debs.sh.
set -euo pipefail
debs=$(cd "${1:?usage: install_test.sh DEBDIR}" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

fail() { echo "install_test: $*" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# unzip reads the jars' manifests (the test's own need, not the packages').
(cd "$debs" && $sudo apt-get install -y -qq --no-install-recommends ./*.deb unzip) > /tmp/install_test.apt.log 2>&1 \
  || { tail -n 30 /tmp/install_test.apt.log >&2; fail "apt install of the packages failed"; }
echo "installed: $(cd "$debs" && echo ./*.deb)"

# The version: the program's, the package's and the jars' are one.
want=$(dpkg-query -W -f='${Version}' dorvat)
got=$(/usr/sbin/dorvat --version) || fail "dorvat --version failed"
[ "$got" = "dorvat $want" ] || fail "dorvat --version says '$got', the package is $want"
echo "dorvat --version: $got"
/usr/sbin/dorvat --help | grep -q 'yolconsport=PORT' || fail "dorvat --help lists no options"
status=0
/usr/sbin/dorvat yolconsprot=1 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "a misspelt option gives status $status, not 2"
for jar in velmira velmira-console; do
  v=$(unzip -p "/usr/share/java/$jar.jar" META-INF/MANIFEST.MF | sed -n 's/^Implementation-Version: *//p' | tr -d '\r')
  [ "$v" = "$want" ] || fail "$jar.jar says version '$v', the package is $want"
done
getent passwd dorvat >/dev/null || fail "the package made no user dorvat"
[ -f /etc/default/dorvat ] || fail "no /etc/default/dorvat"
man -w dorvat >/dev/null 2>&1 || [ -f /usr/share/man/man8/dorvat.8.gz ] || fail "no man page dorvat(8)"

unit=/lib/systemd/system/dorvat.service
[ -f "$unit" ] || fail "no unit $unit"
if command -v systemd-analyze >/dev/null; then
  # Without man-db the Documentation= line cannot be looked up.
  man_check=()
  command -v man >/dev/null || man_check=(--man=no)
  systemd-analyze verify "${man_check[@]}" "$unit" || fail "systemd-analyze verify rejects $unit"
  echo "systemd-analyze verify: $unit accepted"
else
  echo "systemd-analyze not installed: the unit is not verified"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  exec 7>&- 2>/dev/null || true
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 seconds for file $1 to hold a line matching $3.
await() {
  local _
  for _ in $(seq $(($2 * 10))); do
    grep -qE "$3" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

openssl rand -hex 16 > "$work/pw"
chmod 600 "$work/pw"
make-wallets "$work/w" - < "$work/pw" > "$work/make-wallets.log" 2>&1 \
  || { cat "$work/make-wallets.log" >&2; fail "make-wallets failed"; }

mkfifo "$work/console.in"
velmira-console --port 0 --secure 1 --wallet "file:$work/w/console" --password-file "$work/pw" \
  < "$work/console.in" > "$work/console.out" 2> "$work/console.err" &
pids+=($!)
exec 7> "$work/console.in"
await "$work/console.out" 30 '^listener: port ' \
  || { cat "$work/console.out" "$work/console.err" >&2; fail "the installed console did not start"; }
port=$(sed -n 's/^listener: port \([0-9]*\).*/\1/p' "$work/console.out")
echo "console: listener on port $port"

agent=$(ls /usr/lib/*/velmira/libvelmira-agent.so)
java -Xcheck:jni "-agentpath:$agent=console=127.0.0.1:$port,id=8801,pool=pkg,secure=1,wallet=$work/w/agent,password-file=$work/pw" \
  -jar /usr/share/java/velmira-agentdemo.jar > "$work/jvm.out" 2>&1 &
pids+=($!)
LOGNAME=pkg-db /usr/sbin/dorvat yolconshost=127.0.0.1 yolconsport="$port" yolconsretry=0 \
  yolsecurecommunication=1 "yolwalletlocation=file:$work/w/agent" yoljvmid=8802 \
  < "$work/pw" > "$work/dorvat.out" 2>&1 &
pids+=($!)

echo "wait 2 60" >&7
echo "agents" >&7
await "$work/console.out" 70 '^agents: 2 registered' \
  || { cat "$work/console.out" "$work/console.err" "$work/jvm.out" "$work/dorvat.out" >&2; fail "the agents did not register"; }
await "$work/console.out" 10 '8801' || fail "the agents listing does not name the JVM 8801"
await "$work/console.out" 10 '8802' || fail "the agents listing does not name dorvat 8802"
grep -q "$want" "$work/jvm.out" || { cat "$work/jvm.out" >&2; fail "the agent's log does not name version $want"; }
echo "registered: the installed agent (8801) and dorvat (8802)"
echo "quit" >&7
cleanup
trap - EXIT

# Removal: the packages go without a trace but the service user (CI's
# later builds must not find an installed library on Java's default path).
$sudo apt-get purge -y -qq velmira-console dorvat velmira-agent > /tmp/install_test.apt.log 2>&1 \
  || { tail -n 30 /tmp/install_test.apt.log >&2; fail "apt purge of the packages failed"; }
for f in /usr/sbin/dorvat /etc/default/dorvat "$unit" /usr/share/java/velmira.jar "$agent"; do
  [ ! -e "$f" ] || fail "$f is left after the purge"
done
[ ! -d /etc/dorvat ] || fail "/etc/dorvat is left after the purge"
echo "install_test: passed"
