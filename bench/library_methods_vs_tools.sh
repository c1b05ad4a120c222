#!/usr/bin/env bash
# Decoding speed of the library methods against the libraries' own tools on
# the same data (goal: at most 1.1 times their time): bzip2 -d, xz -d and
# zstd -d each against method_decode_tool over the same stream, interleaved
# run by run so that a change in the machine's load hits both alike. The
# data: 64 MB of text and binary stretches. For LZMA the reference is
# xz --format=raw over the stream the ZIP entry holds after its header.
# Usage: bench/library_methods_vs_tools.sh [BUILD_DIR] [RUNS]
# BUILD_DIR must be configured with -DKELVANE_BENCH=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
tool="$build/bench/method_decode_tool"
[ -x "$tool" ] || { echo "build $build with -DKELVANE_BENCH=ON first (target method_decode_tool)"; exit 1; }

work="$(mktemp -d "${BENCH_DIR:-/tmp}/kelvane-methods-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$work/data" <<'PY'
import random, sys
rng = random.Random(5)
words = [b"zip", b"entry", b"central", b"directory", b"repair", b"header", b"local", b"CRC", b"method"]
out = bytearray()
while len(out) < 64 << 20:
    out += b" ".join(rng.choice(words) for _ in range(12000)) + b"\n"
    out += bytes(rng.getrandbits(8) if rng.random() < 0.3 else 0 for _ in range(30000))
open(sys.argv[1], "wb").write(out[:64 << 20])
PY
bzip2 -9 -c "$work/data" > "$work/data.bz2"
xz -6 -c "$work/data" > "$work/data.xz"
zstd -q -19 -c "$work/data" > "$work/data.zst"
xz --format=raw --lzma1=preset=6 -c "$work/data" > "$work/data.lzma1"
# The ZIP form: version, properties size 5, lc/lp/pb byte (lc 3, lp 0, pb 2)
# and the dictionary size of preset 6 (8 MiB), then the raw stream with its
# end marker.
{ printf '\x10\x05\x05\x00\x5d\x00\x00\x80\x00'; cat "$work/data.lzma1"; } > "$work/data.ziplzma"

seconds() { local start end; start=$(date +%s%N); "$@" > /dev/null; end=$(date +%s%N); echo $(( (end - start) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

compare() {
  local name="$1" reference="$2" ours="$3" i
  : > "$work/ref.ms"; : > "$work/ours.ms"
  for ((i = 0; i < runs; ++i)); do
    seconds bash -c "$reference" >> "$work/ref.ms"
    seconds bash -c "$ours" >> "$work/ours.ms"
  done
  local r o
  r=$(median < "$work/ref.ms"); o=$(median < "$work/ours.ms")
  awk -v n="$name" -v r="$r" -v o="$o" 'BEGIN { printf "%-8s tool %6d ms   ours %6d ms   ratio %.3f\n", n, r, o, o / r }'
}

compare bzip2 "bzip2 -dc '$work/data.bz2'" "'$tool' 12 '$work/data.bz2'"
compare xz "xz -dc '$work/data.xz'" "'$tool' 95 '$work/data.xz'"
compare zstd "zstd -qdc '$work/data.zst'" "'$tool' 93 '$work/data.zst'"
compare LZMA "xz --format=raw --lzma1=preset=6 -dc '$work/data.lzma1'" "'$tool' 14 '$work/data.ziplzma' end-marker"
