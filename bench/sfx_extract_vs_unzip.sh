#!/usr/bin/env bash
# Extraction speed of the self-extractor against Info-ZIP unzip: a deflated
# archive of about 200 MB (260 MB of text-like and random files in a few
# folders) appended to
# the built wrenlet, extracted by `sfx -o -d A` and by `unzip -o -q x.zip -d B`
# to the same disk. Runs are interleaved (wrenlet, unzip, wrenlet, ...) so
# that both see the same machine load; the figures are medians of ROUNDS
# (at least 5). The first round's outputs are compared byte for byte.
# Usage: bench/sfx_extract_vs_unzip.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-7}"
[ "$rounds" -ge 5 ] || { echo "at least 5 rounds"; exit 1; }
wrenlet="$build/src/sfxui/wrenlet"
[ -x "$wrenlet" ] || { echo "build $build first (target wrenlet)"; exit 1; }

work="$(mktemp -d "${BENCH_DIR:-/tmp}/kelvane-sfx-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
total = 0
for i in range(150):
    folder = os.path.join(root, f"dir{i % 6}")
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(300_000, 3_200_000)
    if i % 3 != 0:
        data = rng.randbytes(size)
    else:
        data = b" ".join(rng.choice(words) for _ in range(size // 6))[:size]
    with open(os.path.join(folder, f"file{i:03d}.dat"), "wb") as f:
        f.write(data)
    total += len(data)
print(f"{total / 1e6:.0f} MB in 150 files", file=sys.stderr)
PY
(cd "$work/tree" && zip -q -r "$work/x.zip" .)
cat "$wrenlet" "$work/x.zip" > "$work/sfx"
zip -q -A "$work/sfx"
chmod 755 "$work/sfx"
echo "archive: $(du -m "$work/x.zip" | cut -f1) MB compressed"

# Wall-clock seconds of one run, the output folder emptied first.
timed() {
  local out="$1"; shift
  rm -rf "$out"; mkdir -p "$out"; sync
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=(); theirs=()
for round in $(seq "$rounds"); do
  ours+=("$(timed "$work/ours" "$work/sfx" -o -d "$work/ours")")
  theirs+=("$(timed "$work/theirs" unzip -o -q "$work/x.zip" -d "$work/theirs")")
  if [ "$round" = 1 ]; then
    diff -r "$work/ours" "$work/theirs" > /dev/null || { echo "outputs differ"; exit 1; }
  fi
done
o=$(printf '%s\n' "${ours[@]}" | median)
t=$(printf '%s\n' "${theirs[@]}" | median)
echo "wrenlet rounds: ${ours[*]}"
echo "unzip rounds:   ${theirs[*]}"
printf '%-40s %8s %8s %8s\n' "extraction (median of $rounds)" "wrenlet" "unzip" "ratio"
printf '%-40s %8s %8s %8s\n' "$(du -m "$work/x.zip" | cut -f1) MB deflated, -o into a new folder" "$o" "$t" "$(awk -v a="$o" -v b="$t" 'BEGIN { printf "%.2f", a / b }')"
