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
[ "${1:-}" != --packages-only ] || exit 0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
