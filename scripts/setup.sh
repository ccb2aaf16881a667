#!/usr/bin/env bash
# Installs the Debian packages the project needs, in two steps:
#   scripts/setup.sh         what building and running the system needs
#                            (the library, dorvat, the agent, the console,
#                            the demo)
#   scripts/setup.sh --dev   adds the test, fuzz, lint and packaging tools
#                            (scripts/test.sh and CI ask for it)
# --i386 adds what the 32-bit x86 build needs: the multilib compilers and,
# through Debian's multiarch, the i386 libraries and JDK beside the default ones.
# --windows adds what the Windows build needs: the mingw-w64 cross compilers
# (posix threads), Wine to run its tests, and dpkg-dev to unpack the source
# packages scripts/windows-deps.sh cross-builds.
# Idempotent: installs only what is missing and prints nothing when all is there.
set -euo pipefail

usage() {
  echo "usage: scripts/setup.sh [--dev] [--i386] [--windows]" >&2
}

dev=0
i386=0
windows=0
for arg in "$@"; do
  case $arg in
    --dev) dev=1 ;;
    --i386) i386=1 ;;
    --windows) windows=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "setup: unknown option $arg (known: --dev, --i386, --windows)" >&2; exit 2 ;;
  esac
done

# Building and running: compilers, the libraries linked, the JDK; openssl
# makes the wallets (tools/make-wallets); the demo runs snmptrapd.
packages=(
  g++ cmake make pkg-config
  libgd-dev libpng-dev zlib1g-dev libssl-dev openssl
  # libdeflate compresses the rows of every chart PNG.
  libdeflate-dev
  openjdk-17-jdk-headless
  iproute2 snmptrapd snmp
  # The cross-tier demo runs a private PostgreSQL cluster and reaches it
  # through the JDBC driver.
  postgresql libpostgresql-jdbc-java
)

# Tests, fuzzing, lint and packaging (--dev): GoogleTest and JUnit run the
# suites; clang and its runtime build the fuzz targets (tests/fuzz/run.sh);
# gnuplot is the charts benchmark's yardstick; shellcheck checks the shell
# scripts (ctest lint.shellcheck); build-essential, debhelper, devscripts,
# fakeroot and lintian build and check the Debian packages (debian/,
# .ci/run); systemd brings systemd-analyze, which checks dorvat's unit.
dev_packages=(
  junit5
  googletest libgtest-dev libgmock-dev
  gnuplot-nox
  clang libclang-rt-14-dev
  shellcheck
  build-essential debhelper devscripts fakeroot lintian dpkg-dev systemd
  # the page's browser test (tests/browser): headless Chromium through Selenium
  chromium chromium-driver python3-selenium
  # the console's /metrics is read with its Prometheus text parser (tests only)
  python3-prometheus-client
)
if [ $dev -eq 1 ]; then
  packages+=("${dev_packages[@]}")
fi

if [ $i386 -eq 1 ]; then
  packages+=(
    gcc-multilib g++-multilib
    libgd-dev:i386 libpng-dev:i386 zlib1g-dev:i386 libssl-dev:i386 libdeflate-dev:i386
    libgtest-dev:i386 libgmock-dev:i386 openjdk-17-jdk-headless:i386
  )
fi

if [ $windows -eq 1 ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine64 dpkg-dev xz-utils
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
add_arch=0
if [ $i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  add_arch=1
fi
[ ${#missing[@]} -eq 0 ] && [ $add_arch -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
fi

if [ $add_arch -eq 1 ]; then
  echo "setup: adding the i386 architecture to dpkg"
  $sudo dpkg --add-architecture i386
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
log=$(mktemp)
if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "setup: apt-get failed while installing: ${missing[*]}" >&2
  tail -n 30 "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
