#!/usr/bin/env bash
# cmake --install of a build into a scratch prefix: every file in its GNU
# folder, the jars' manifests carrying the project's version, the unit
# naming the installed program and settings, and (when systemd-analyze is
# there) the unit accepted by systemd-analyze verify.
#
#   tests/package/install_tree_test.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?usage: install_tree_test.sh BUILD_DIR VERSION}
version=${2:?usage: install_tree_test.sh BUILD_DIR VERSION}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_tree_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"
libdir=
for d in "$prefix"/lib*/jni "$prefix"/lib/*/jni; do
  if [ -d "$d" ]; then libdir=${d#"$prefix"/}; libdir=${libdir%/jni}; break; fi
done
[ -n "$libdir" ] || fail "no LIBDIR/jni under the prefix"
for f in bin/velmira-console bin/make-wallets sbin/dorvat etc/default/dorvat \
         "$libdir/jni/libvelmira.so" "$libdir/jni/libvelmira.so.${version%%.*}" "$libdir/jni/libvelmira.so.$version" \
         share/java/velmira.jar "share/java/velmira-$version.jar" share/java/velmira-console.jar \
         share/man/man8/dorvat.8 share/man/man1/velmira-console.1 share/man/man1/make-wallets.1 \
         lib/systemd/system/dorvat.service; do
  [ -e "$prefix/$f" ] || fail "no $f under the prefix"
done
for f in bin/velmira-console bin/make-wallets sbin/dorvat; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
soname=$(objdump -p "$prefix/$libdir/jni/libvelmira.so.$version" | sed -n 's/^ *SONAME *//p')
[ "$soname" = "libvelmira.so.${version%%.*}" ] || fail "SONAME is '$soname'"
[ "$("$prefix/sbin/dorvat" --version)" = "dorvat $version" ] || fail "dorvat --version is not $version"

# The manifests, read with the JDK's jar tool.
jar=${JAVA_HOME:+$JAVA_HOME/bin/}jar
manifest() {
  (cd "$prefix" && "$jar" xf "share/java/$1" META-INF/MANIFEST.MF && tr -d '\r' < META-INF/MANIFEST.MF && rm -r META-INF)
}
manifest velmira.jar | grep -qx "Implementation-Version: $version" || fail "velmira.jar: no Implementation-Version $version"
m=$(manifest velmira-console.jar)
grep -qx "Implementation-Version: $version" <<< "$m" || fail "velmira-console.jar: no Implementation-Version $version"
grep -qx "Main-Class: velmira.console.Console" <<< "$m" || fail "velmira-console.jar: no Main-Class"

unit=$prefix/lib/systemd/system/dorvat.service
grep -qx "EnvironmentFile=$prefix/etc/default/dorvat" "$unit" || fail "the unit does not name the installed settings"
grep -q " $prefix/sbin/dorvat \$DORVAT_OPTIONS\$" "$unit" || fail "the unit does not start the installed dorvat"
grep -qx "Restart=always" "$unit" || fail "the unit does not restart dorvat"
if command -v systemd-analyze >/dev/null; then
  # User= names the service user the package makes; here it may not exist.
  sed 's/^User=dorvat$/User=root/; s/^Group=dorvat$/Group=root/' "$unit" > "$prefix/dorvat.service"
  out=$(systemd-analyze verify --man=no "$prefix/dorvat.service" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
fi
echo "install_tree_test: passed"
