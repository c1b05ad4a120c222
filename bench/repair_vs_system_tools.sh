#!/usr/bin/env bash
# Whole-program comparison, all from the page cache, best of N runs each:
#   1. scanning 1 GiB of random bytes (no signature at all) against
#      `cat FILE > /dev/null`: the salvage scan, and the central-directory
#      scan alone;
#   2. repairing a 1 GiB archive of stored entries with every option off
#      against `cp` of the same file;
#   3. peak memory (maximum resident set) of both repairs.
# Usage: bench/repair_vs_system_tools.sh [BUILD_DIR] [RUNS]
# BUILD_DIR must be configured with -DKELVANE_BENCH=ON (for central_scan_tool).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
cli="$build/src/cli/tovik-cli"
scan_tool="$build/bench/central_scan_tool"
[ -x "$cli" ] && [ -x "$scan_tool" ] || { echo "build $build with -DKELVANE_BENCH=ON first"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)"; exit 1; }

work="$(mktemp -d "${BENCH_DIR:-/tmp}/kelvane-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
random="$work/random.bin"
stored="$work/stored.zip"
# Random bytes with every "PK" broken up: no signature at all.
python3 -c '
import os, sys
with open(sys.argv[1], "wb") as f:
    for _ in range(64):
        f.write(os.urandom(16 << 20).replace(b"PK", b"Pk"))
' "$random"
python3 - "$stored" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    block = os.urandom(1 << 20)
    for i in range(1023):
        z.writestr(f"part{i:04d}.bin", block[i:] + block[:i])
PY
cat "$random" "$stored" > /dev/null  # into the page cache

# Best wall-clock seconds of `runs` runs of a command.
best() {
  local best_ns="" start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    local ns=$((end - start))
    if [ -z "$best_ns" ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
  done
  awk -v ns="$best_ns" 'BEGIN { printf "%.3f", ns / 1e9 }'
}
repair() { "$cli" -q -f --no-cross-ref --no-fix-crc "$1" "$work/out.zip"; }
cat_file() { cat "$1" > /dev/null; }
peak_mib() {
  /usr/bin/time -v "$cli" -q -f --no-cross-ref --no-fix-crc "$1" "$work/out.zip" 2>&1 >/dev/null |
    awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }' || true
}

scan=$(best repair "$random")
central=$(best "$scan_tool" "$random")
cat_s=$(best cat_file "$random")
salvage=$(best repair "$stored")
cp_s=$(best cp "$stored" "$work/copy.zip")
scan_mem=$(peak_mib "$random")
salvage_mem=$(peak_mib "$stored")

printf '%-44s %8s %8s %8s\n' "case (1 GiB, best of $runs)" "ours s" "ref s" "ratio"
printf '%-44s %8s %8s %8s\n' "scan without headers vs cat > /dev/null" "$scan" "$cat_s" \
  "$(awk -v a="$scan" -v b="$cat_s" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %8s %8s %8s\n' "central-directory scan vs cat > /dev/null" "$central" "$cat_s" \
  "$(awk -v a="$central" -v b="$cat_s" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %8s %8s %8s\n' "repair of stored entries vs cp" "$salvage" "$cp_s" \
  "$(awk -v a="$salvage" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')"
printf 'peak memory: scan %s MiB, repair %s MiB\n' "$scan_mem" "$salvage_mem"
