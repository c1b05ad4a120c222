#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer into build-tsan/ and runs the engine's
# tests (those under tests/engine, tests/zipcore and tests/streams) with it.
# Any data race or lock misuse ends the run with the sanitizer's report and a
# non-zero status. Extra arguments go to the test program (for example
# --gtest_filter=ParallelVerification*).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing build-essential libtsan2 cmake ninja-build libgtest-dev libgmock-dev zlib1g-dev libdeflate-dev \
                libbz2-dev liblzma-dev libzstd-dev pkg-config zip unzip python3

flags="-fsanitize=thread -g -O1"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVANE_GUI=OFF \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j "$(nproc)" --target kelvane_tests tovik-cli

# The suites of the engine's test files: TEST(Suite, ...), TEST_F and
# TEST_P alike; a parametrized suite runs as Prefix/Suite.
suites=$(grep -ho '^TEST\(_F\|_P\)\?([A-Za-z0-9_]*' tests/engine/*.cpp tests/zipcore/*.cpp tests/streams/*.cpp |
         sed 's/.*(//' | sort -u)
filter=""
for suite in $suites; do filter="$filter$suite.*:*/$suite.*:"; done

# halt_on_error: the first race fails the run instead of scrolling past.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
build-tsan/tests/kelvane_tests --gtest_filter="${filter%:}" "$@"
