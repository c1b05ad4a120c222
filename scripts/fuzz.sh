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
install_missing clang cmake ninja-build zip python3

CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

mkdir -p build-fuzz/corpus-decompress_fuzz build-fuzz/corpus-salvage_fuzz build-fuzz/corpus-exe_image_fuzz
# The image probe starts from a real program of this system.
[ -e build-fuzz/corpus-exe_image_fuzz/true ] || cp /bin/true build-fuzz/corpus-exe_image_fuzz/true
seeds="build-fuzz/corpus-salvage_fuzz"
for fixture in tests/fixtures/*; do
  [ "$fixture" != tests/fixtures/PROVENANCE.md ] || continue
  seed="$seeds/fixture-$(basename "$fixture")"
  [ -e "$seed" ] || { printf '\007'; cat "$fixture"; } > "$seed"
done
# ZIP64 records: Info-ZIP writing to a pipe, and python's forced ZIP64 fields.
[ -e "$seeds/zip64-pipe" ] || { printf '\007'; seq 1 300 | zip -q - - | cat; } > "$seeds/zip64-pipe"
[ -e "$seeds/zip64-python" ] || python3 - "$seeds/zip64-python" <<'PY'
import io, sys, zipfile
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in (("a.txt", b"alpha " * 40), ("empty", b""), ("b.txt", b"bravo")):
        with z.open(zipfile.ZipInfo(name), "w", force_zip64=True) as f:
            f.write(text)
open(sys.argv[1], "wb").write(b"\x07" + buffer.getvalue())
PY

cd build-fuzz
for target in decompress_fuzz salvage_fuzz exe_image_fuzz; do
  echo "== $target, $seconds s"
  "fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "corpus-$target"
done
