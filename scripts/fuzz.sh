#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one
# for SECONDS (default 60). The salvage target starts from the test fixtures,
# each behind an options byte of 7 (cross-reference, CRC fix, gap recovery).
# Corpora grow in build-fuzz/corpus-<target>; a crash leaves its input in
# build-fuzz/ as crash-<hash>, and the script stops there.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

source scripts/packages.sh
install_missing clang cmake ninja-build

CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

mkdir -p build-fuzz/corpus-decompress_fuzz build-fuzz/corpus-salvage_fuzz
for fixture in tests/fixtures/*; do
  [ "$fixture" != tests/fixtures/PROVENANCE.md ] || continue
  seed="build-fuzz/corpus-salvage_fuzz/fixture-$(basename "$fixture")"
  [ -e "$seed" ] || { printf '\007'; cat "$fixture"; } > "$seed"
done

cd build-fuzz
for target in decompress_fuzz salvage_fuzz; do
  echo "== $target, $seconds s"
  "fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "corpus-$target"
done
