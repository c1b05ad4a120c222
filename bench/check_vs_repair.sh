#!/usr/bin/env bash
# tovik-cli --test against the repair it stands for (goal: at most 1.1 times
# the time of the repair with the same options into /dev/shm), on an archive
# of about 1 GiB whose central directory is gone: 320 entries of 4 MiB, one
# in four deflated text, the others stored random bytes. The two commands run interleaved,
# so that a change in the machine's load hits both alike; the medians count.
# Usage: bench/check_vs_repair.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
cli="$build/src/cli/tovik-cli"
[ -x "$cli" ] || { echo "build $build first"; exit 1; }
[ -d /dev/shm ] || { echo "needs /dev/shm"; exit 1; }

work="$(mktemp -d "${BENCH_DIR:-/var/tmp}/kelvane-check-bench.XXXXXX")"
shm="$(mktemp -d /dev/shm/kelvane-check-bench.XXXXXX)"
trap 'rm -rf "$work" "$shm"' EXIT
damaged="$work/damaged.zip"
python3 - "$damaged" <<'PY'
import os, random, sys, zipfile
rng = random.Random(11)
words = [f"word{i}" for i in range(5000)]
text = " ".join(rng.choice(words) for _ in range(800_000)).encode()[: 4 << 20]
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i in range(320):
        if i % 4:
            z.writestr(f"random/{i:03d}.bin", os.urandom(4 << 20), zipfile.ZIP_STORED)
        else:
            z.writestr(f"text/{i:03d}.txt", text, zipfile.ZIP_DEFLATED)
PY
# The directory goes: the file ends where the end record says it starts.
python3 - "$damaged" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(-22, 2)
    end = f.read(22)
    assert end[:4] == b"PK\x05\x06"
    f.truncate(struct.unpack_from("<I", end, 16)[0])
PY
ls -l "$damaged"

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
: >"$work/repair.times"
: >"$work/check.times"
for ((i = 1; i <= runs; i++)); do
  seconds "$cli" -q -f --temp-dir "$shm" "$damaged" "$shm/out.zip" >>"$work/repair.times"
  rm -f "$shm/out.zip"
  seconds "$cli" -q -t --temp-dir "$shm" "$damaged" >>"$work/check.times" || true
done
repair=$(median <"$work/repair.times")
check=$(median <"$work/check.times")
ratio=$(awk -v c="$check" -v r="$repair" 'BEGIN {printf "%.3f", c / r}')
echo "repair into /dev/shm: median ${repair}s of $(paste -sd' ' "$work/repair.times")"
echo "--test:               median ${check}s of $(paste -sd' ' "$work/check.times")"
echo "ratio: $ratio (goal: at most 1.1)"
awk -v x="$ratio" 'BEGIN {exit !(x <= 1.1)}'
