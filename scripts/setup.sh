#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12), then configures and
# builds into build/. Safe to run again: it installs only what is missing.
# With --packages-only it stops after the installing.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev \
                zlib1g-dev libdeflate-dev zip unzip p7zip-full libarchive-tools python3 time \
                libbz2-dev liblzma-dev libzstd-dev pkg-config bzip2 xz-utils zstd \
                qt6-base-dev fonts-dejavu-core xvfb xauth xdotool imagemagick
# groff checks the manual pages.
install_missing groff-base
# wrenlet asks the X server whether it can open its windows at all.
install_missing libxcb1-dev
# The report's JSON Schema is checked against real reports.
install_missing python3-jsonschema
# The Windows programs: the cross compiler builds them, Wine runs their
# tests. Where either cannot be installed the Linux programs still build and
# pass their tests; the Windows tests then skip, saying why.
install_missing g++-mingw-w64-x86-64-posix mingw-w64-tools ||
  echo "setup: mingw-w64 could not be installed; the Windows programs are not built" >&2
install_missing wine64 wine ||
  echo "setup: Wine could not be installed; the Windows tests will skip" >&2
[ "${1:-}" != --packages-only ] || exit 0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
