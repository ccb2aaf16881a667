#!/usr/bin/env bash
# Builds the Debian packages from the committed tree the Debian way
# (dpkg-buildpackage in a clean copy, so no build folder of the checkout
# leaks in) and checks them with lintian: an error fails the build.
#
#   tests/package/build_debs.sh OUTDIR
#
# OUTDIR receives the .deb files, the .changes file and lintian.log.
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
cp "$work"/*.deb "$work"/*.changes "$out/"
# --fail-on error: warnings are shown, errors fail.
lintian --fail-on error --info --display-level '>=warning' "$out"/*.changes > "$out/lintian.log" 2>&1 \
  || { cat "$out/lintian.log" >&2; echo "build_debs: lintian reports errors" >&2; exit 1; }
cat "$out/lintian.log"
ls "$out"/*.deb
