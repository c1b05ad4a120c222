#!/usr/bin/env bash
# tovik's window against its goals, with hyperfine, offscreen:
#   1. start-up to an idle window (goal: under 300 ms), with the options
#      stored by an earlier run;
#   2. a repair through the window against the same repair with tovik-cli
#      (goal: at most 10% slower), on an archive of 4,000 deflated text
#      entries (about 150 MiB) whose central directory is gone, with the
#      first-run options (CRC check and cross references on).
# Usage: bench/window_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR must be configured with -DKELVANE_BENCH=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
cli="$build/src/cli/tovik-cli"
window="$build/bench/window_bench"
[ -x "$cli" ] && [ -x "$window" ] || { echo "build $build with -DKELVANE_BENCH=ON first"; exit 1; }
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d "${BENCH_DIR:-/tmp}/kelvane-window-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
damaged="$work/damaged.zip"
python3 - "$damaged" <<'PY'
import random, sys, zipfile
rng = random.Random(7)
words = [f"word{i}" for i in range(5000)]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(4000):
        z.writestr(f"dir{i % 40}/file{i:05d}.txt", " ".join(rng.choice(words) for _ in range(6000)))
data = open(sys.argv[1], "rb").read()
cut = data.index(b"PK\x01\x02")
open(sys.argv[1], "wb").write(data[:cut] + bytes(len(data) - cut))
PY
cat "$damaged" > /dev/null
# The options as a user's second run finds them: the store exists.
export XDG_CONFIG_HOME="$work/config"
"$window" startup > /dev/null

# Start-up as the program measures it (process start to idle window), and
# the whole process with its shut-down, which saves the options.
for _ in $(seq 1 20); do "$window" startup; done | sort -n |
  awk '{ v[NR] = $1 } END { printf "start-up to idle window: median %d ms, best %d ms, worst %d ms (20 runs)\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
hyperfine --warmup 2 --runs "$((runs * 4))" -N --output=null "$window startup"
# The repair alone: tovik-cli's whole run against the Start button's command
# in the window (the window's start-up is measured above), in interleaved
# pairs, so that both see the same load of other programs on the machine.
# Each run gives its wall time and its processor time (all threads, user
# and system), which that load disturbs less than the wall clock.
rounds="$((runs * 3))"
for _ in $(seq 1 "$rounds"); do
  rm -f "$work/out.zip"
  /usr/bin/time -f "%e %U %S" -o "$work/cli.time" "$cli" -q "$damaged" "$work/out.zip"
  unzip -tqq "$work/out.zip"
  rm -f "$work/out.zip"
  window_times="$("$window" repair "$damaged" "$work/out.zip" 2>/dev/null)"
  unzip -tqq "$work/out.zip"
  echo "$(awk '{ printf "%d %d", $1 * 1000, ($2 + $3) * 1000 }' "$work/cli.time") $window_times $(cut -d' ' -f1 /proc/loadavg)"
done > "$work/pairs"
python3 - "$work/pairs" <<'PY'
import statistics, sys
pairs = [[float(v) for v in line.split()] for line in open(sys.argv[1])]
cli_wall, cli_cpu, win_wall, win_cpu, load = (statistics.median(p[i] for p in pairs) for i in range(5))
wall_ratio = statistics.median(p[2] / p[0] for p in pairs)
cpu_ratio = statistics.median(p[3] / p[1] for p in pairs)
print(f"repair, medians of {len(pairs)} interleaved pairs (load average {load:.1f}):")
print(f"  tovik-cli (whole run): {cli_wall:.0f} ms wall, {cli_cpu:.0f} ms processor")
print(f"  window (Start button): {win_wall:.0f} ms wall, {win_cpu:.0f} ms processor")
print(f"  window / tovik-cli, median of the pairs: {wall_ratio:.2f} wall, {cpu_ratio:.2f} processor (goal: at most 1.10)")
PY
