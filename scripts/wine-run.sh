#!/usr/bin/env bash
# Runs a Windows program of the build under wine64: wine-run.sh [--prefix DIR]
# PROGRAM ARGS... The Wine prefix (default build-windows/wine) is made once
# and kept; Wine's own diagnostics are off unless WINEDEBUG says otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$root/build-windows/wine
if [ "${1:-}" = --prefix ]; then
  prefix=$2
  shift 2
fi
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts when the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Debian's wine64 package keeps its programs out of PATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Tests start in parallel: one of them makes the prefix, the others wait.
  exec 9>"$WINEPREFIX/.boot.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 </dev/null || true
    "$wineserver" -w || true
  fi
  flock -u 9
  exec 9>&-
fi
exec "$wine" "$@"
