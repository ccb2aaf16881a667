#!/usr/bin/env bash
# Runs a Windows program of the build under wine64, in a Wine prefix kept in
# the build folder (WINEPREFIX, default build-windows/wine, made once).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/${BUILD_DIR:-build-windows}/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# Debian's wine64 package keeps its programs out of PATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 </dev/null || true
  "$wineserver" -w || true
fi
exec "$wine" "$@"
