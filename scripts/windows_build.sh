#!/usr/bin/env bash
# Cross-builds the Windows programs (tovik-cli.exe, wrenlet.exe) into
# build-win/ with Debian's mingw-w64. The cross build runs no program it
# makes: the message-table generator comes from the native build in build/
# (configured here when it is not yet). Exits 3 without building when the
# cross compiler is missing and cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing g++-mingw-w64-x86-64-posix mingw-w64-tools >/dev/null 2>&1 || true
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "windows_build: no mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix); Windows programs not built" >&2
  exit 3
fi

[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kelvane_make_message_tables

generator=(-G Ninja)
command -v ninja >/dev/null || generator=()
cmake -S . -B build-win "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DKELVANE_GUI=OFF -DKELVANE_TESTS=OFF \
  -DKELVANE_HOST_MESSAGE_TABLES="$PWD/build/src/zipcore/kelvane_make_message_tables" >/dev/null
cmake --build build-win -j "$(nproc)" --target tovik-cli wrenlet
