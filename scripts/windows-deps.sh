#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links statically (zlib,
# libpng, libgd) and GoogleTest, from Debian's own source packages with
# Debian's patches applied, into DEPS (default build-windows/deps):
# DEPS/include, DEPS/lib and DEPS/lib/pkgconfig. The system's apt
# configuration stays as it is: the deb-src line and the package lists live
# in a private folder under DEPS. Does nothing when DEPS is complete.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(realpath -m "${DEPS:-build-windows/deps}")
host=x86_64-w64-mingw32
stamp=$deps/.complete-v1
[ -f "$stamp" ] && exit 0

for tool in $host-gcc-posix $host-g++-posix dpkg-source; do
  command -v "$tool" >/dev/null || { echo "windows-deps: $tool missing (scripts/setup.sh --windows)" >&2; exit 1; }
done

work=$deps/src
rm -rf "$work" "${deps:?}/include" "${deps:?}/lib"
mkdir -p "$work/apt/lists/partial" "$deps/include" "$deps/lib/pkgconfig"
log=$work/build.log
: >"$log"
fail() { echo "windows-deps: $1 failed; the end of $log:" >&2; tail -n 30 "$log" >&2; exit 1; }

echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/apt/sources.list"
apt_opts=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o Dir::State::Lists="$work/apt/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
echo "windows-deps: fetching the Debian sources of zlib, libpng1.6, libgd2 and googletest"
apt-get "${apt_opts[@]}" -qq update >>"$log" 2>&1 || fail "apt-get update"
(cd "$work" && apt-get "${apt_opts[@]}" -qq --download-only source zlib libpng1.6 libgd2 googletest) >>"$log" 2>&1 \
  || fail "apt-get source"
# apt checks every downloaded file against the archive's signed index (the
# system's Debian archive keyrings) and refuses what does not match, so the
# sources are verified before they are unpacked; dpkg-source's own check of
# the uploader's signature would need the Debian developers' keyring, which
# is not installed: --no-check skips only that one.
for dsc in "$work"/*.dsc; do
  (cd "$work" && dpkg-source --no-check -x "$dsc") >>"$log" 2>&1 || fail "dpkg-source -x $dsc"
done
# write_pc FILE NAME DESCRIPTION VERSION LIBS [CFLAGS]: the pkg-config file
# DEPS/lib/pkgconfig/FILE.pc of a library installed under DEPS.
write_pc() {
  cat >"$deps/lib/pkgconfig/$1.pc" <<EOF
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: $2
Description: $3
Version: $4
Libs: -L\${libdir} $5
Cflags: -I\${includedir}${6:+ $6}
EOF
}
src() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1; }

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
# Static archives only, linked into velmira.dll; BGDWIN32 with NONDLL
# keeps libgd's declarations free of dllimport.
cflag_list=(-O2 -DBGDWIN32 -DNONDLL)
cflags="${cflag_list[*]}"
jobs=$(nproc)

echo "windows-deps: zlib"
zsrc=$(src zlib)
# Debian's zlib source has no Windows makefile: the library is its
# top-level C files.
zobjs=(adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil)
(cd "$zsrc" && for c in "${zobjs[@]}"; do "$CC" "${cflag_list[@]}" -c "$c.c" -o "$c.o" || exit 1; done \
   && rm -f libz.a && "$AR" rcs libz.a "${zobjs[@]/%/.o}") >>"$log" 2>&1 || fail zlib
cp "$zsrc"/zlib.h "$zsrc"/zconf.h "$deps/include/"
cp "$zsrc"/libz.a "$deps/lib/"
zver=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$zsrc/zlib.h")
write_pc zlib zlib "zlib compression library" "$zver" "-lz"

export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig
conf=(--host="$host" --prefix="$deps" --disable-shared --enable-static)

echo "windows-deps: libpng"
psrc=$(src libpng1.6)
(cd "$psrc" && ./configure "${conf[@]}" CFLAGS="$cflags" CPPFLAGS="-I$deps/include" LDFLAGS="-L$deps/lib" \
   && make -j "$jobs" && make install) >>"$log" 2>&1 || fail libpng

# Linked statically, libpng needs zlib after it.
sed -i 's/^Libs: .*/& -lz/' "$deps/lib/pkgconfig/libpng16.pc"
echo "windows-deps: libgd"
gsrc=$(src libgd2)
(cd "$gsrc" && ./configure "${conf[@]}" CFLAGS="$cflags" CPPFLAGS="-I$deps/include" LDFLAGS="-L$deps/lib" \
   --with-png="$deps" --with-zlib="$deps" --without-freetype --without-fontconfig --without-jpeg \
   --without-xpm --without-tiff --without-webp --without-heif --without-avif --without-liq --without-raqm \
   --without-x && make -C src -j "$jobs" libgd.la && make -C src install-libLTLIBRARIES install-includeHEADERS \
   ) >>"$log" 2>&1 || fail libgd
# The static archive needs libpng and zlib after it.
gver=$(sed -n 's/^PACKAGE_VERSION = //p' "$gsrc/Makefile")
write_pc gdlib gd "GD graphics library" "$gver" "-lgd -lpng16 -lz" "-DBGDWIN32 -DNONDLL"

echo "windows-deps: googletest"
tsrc=$(src googletest)
{ cmake -S "$tsrc" -B "$work/googletest-build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_RC_COMPILER="$host-windres" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF \
    && cmake --build "$work/googletest-build" -j "$jobs" \
    && cmake --install "$work/googletest-build"; } >>"$log" 2>&1 || fail googletest

touch "$stamp"
echo "windows-deps: done in $deps"
