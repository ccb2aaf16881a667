#!/usr/bin/env bash
# Builds the Debian packages from the committed tree the Debian way
# (dpkg-buildpackage in a clean copy, so no build folder of the checkout
# leaks in) and checks them with lintian: an error fails the build.
#
#   tests/package/build_debs.sh OUTDIR
#
# OUTDIR receives the .deb files (their debug symbols in dbgsym/), the
# .changes and .buildinfo files and lintian.log.
set -euo pipefail
out=${1:?usage: build_debs.sh OUTDIR}
cd "$(dirname "$0")/../.."
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velmira-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/velmira"
git archive HEAD | tar -x -C "$work/velmira"
(cd "$work/velmira" && DEB_BUILD_OPTIONS="parallel=${JOBS:-4}" dpkg-buildpackage -b -us -uc) \
  > "$out/dpkg-buildpackage.log" 2>&1 \
  || { tail -n 40 "$out/dpkg-buildpackage.log" >&2; echo "build_debs: dpkg-buildpackage failed" >&2; exit 1; }
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out/"
# --fail-on error: warnings are shown, errors fail.
lintian --allow-root --fail-on error --info --display-level '>=warning' "$out"/*.changes > "$out/lintian.log" 2>&1 \
  || { cat "$out/lintian.log" >&2; echo "build_debs: lintian reports errors" >&2; exit 1; }
cat "$out/lintian.log"
# The debug symbols apart, so that apt install ./*.deb takes the three.
mkdir -p "$out/dbgsym"
mv "$out"/*-dbgsym_*.deb "$out/dbgsym/"
ls "$out"/*.deb
