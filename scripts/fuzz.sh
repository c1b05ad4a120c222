#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one
# for SECONDS (default 60). The salvage target starts from the test fixtures,
# each behind an options byte of 7 (cross-reference, CRC fix, gap recovery);
# the decompressor's target starts from real streams of every method it
# decodes, each behind its method byte and a settings byte;
# the self-extractor's target starts from the fixtures as they are, an
# Info-ZIP archive with folders and a password, and hostile names; the
# rescue's target starts from deflated text, whole and with a burst.
# Corpora grow in build-fuzz/corpus-<target>; a crash leaves its input in
# build-fuzz/ as crash-<hash>, and the script stops there.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

source scripts/packages.sh
install_missing clang cmake ninja-build zip python3 bzip2 xz-utils zstd

CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

mkdir -p build-fuzz/corpus-decompress_fuzz build-fuzz/corpus-salvage_fuzz build-fuzz/corpus-exe_image_fuzz \
         build-fuzz/corpus-sfx_fuzz build-fuzz/corpus-rescue_fuzz
# The image probe starts from a real program of this system.
[ -e build-fuzz/corpus-exe_image_fuzz/true ] || cp /bin/true build-fuzz/corpus-exe_image_fuzz/true
# Decompressor seeds: method byte, settings byte (bit 0: LZMA end marker,
# bits 3-7: declared size in units of 4099 bytes, here 1), two check bytes,
# then the stream. python's zipfile gives the stored, deflated, bzip2 and
# LZMA forms a ZIP entry holds; the libraries' own tools give Zstandard and xz.
seeds="build-fuzz/corpus-decompress_fuzz"
[ -e "$seeds/zstandard" ] || { printf '\135\010\000\000'; seq 1 800 | head -c 4099 | zstd -q -19 -c; } > "$seeds/zstandard"
[ -e "$seeds/xz" ] || { printf '\137\010\000\000'; seq 1 800 | head -c 4099 | xz -c; } > "$seeds/xz"
python3 - "$seeds" <<'PY'
import io, os, sys, zipfile
data = b"".join(b"%d\n" % i for i in range(1, 801))[:4099]
for name, method, end_marker in (("stored", zipfile.ZIP_STORED, 0), ("deflated", zipfile.ZIP_DEFLATED, 0),
                                 ("bzip2", zipfile.ZIP_BZIP2, 0), ("lzma", zipfile.ZIP_LZMA, 1)):
    path = os.path.join(sys.argv[1], name)
    if os.path.exists(path):
        continue
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        z.writestr("seed", data)
    with zipfile.ZipFile(buffer) as z:
        info = z.infolist()[0]
    raw = buffer.getvalue()
    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    stream = raw[start:start + info.compress_size]
    open(path, "wb").write(bytes([method, 8 | end_marker, 0, 0]) + stream)
PY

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

# Rescue seeds: a deflated text at level 6 and at level 1, whole and with a
# burst, each behind its variant-and-size byte and its CRC-32.
python3 - build-fuzz/corpus-rescue_fuzz <<'PY'
import os, random, sys, zlib
text = b"".join(b"%d the archive entry %d\n" % (i, i * 7) for i in range(1, 4000))[:127 * 509]
for level in (1, 6):
    packed = bytearray(zlib.compress(text, level)[2:-4])
    for name, data in ((f"deflate-{level}", bytes(packed)),
                       (f"deflate-{level}-burst",
                        bytes(packed[:200]) + random.Random(level).randbytes(16) + bytes(packed[216:]))):
        path = os.path.join(sys.argv[1], name)
        if not os.path.exists(path):
            open(path, "wb").write(bytes([127 << 1]) + zlib.crc32(text).to_bytes(4, "little") + data)
PY

sfx_seeds="build-fuzz/corpus-sfx_fuzz"
for fixture in tests/fixtures/*; do
  [ "$fixture" = tests/fixtures/PROVENANCE.md ] || cp -n "$fixture" "$sfx_seeds/fixture-$(basename "$fixture")"
done
if [ ! -e "$sfx_seeds/infozip-password" ]; then
  scratch="$(mktemp -d)"
  mkdir -p "$scratch/tree/docs" && echo alpha > "$scratch/tree/docs/a.txt" && : > "$scratch/tree/empty"
  (cd "$scratch/tree" && zip -q -r -P password ../p.zip . && zip -q -r ../plain.zip .)
  cp "$scratch/p.zip" "$sfx_seeds/infozip-password"
  cp "$scratch/plain.zip" "$sfx_seeds/infozip-folders"
  rm -rf "$scratch"
fi
[ -e "$sfx_seeds/hostile-names" ] || python3 - "$sfx_seeds/hostile-names" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ("../up.txt", "/abs.txt", "C:drive.txt", "a\\..\\..\\back.txt", "dir/../../x.txt"):
        z.writestr(name, b"x")
    link = zipfile.ZipInfo("link")
    link.external_attr = 0o120777 << 16
    z.writestr(link, b"/tmp")
    z.writestr("link/through.txt", b"x")
PY

cd build-fuzz
for target in decompress_fuzz salvage_fuzz exe_image_fuzz sfx_fuzz rescue_fuzz; do
  echo "== $target, $seconds s"
  "fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "corpus-$target"
done
