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
# in the window (the window's start-up is measured above).
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $work/out.zip" --export-json "$work/cli.json" \
  -n tovik-cli "$cli -q $damaged $work/out.zip"
unzip -tqq "$work/out.zip"
for _ in $(seq 1 "$runs"); do rm -f "$work/out.zip"; "$window" repair "$damaged" "$work/out.zip"; done | sort -n |
  awk '{ v[NR] = $1 } END { printf "repair in the window: median %d ms, best %d ms, worst %d ms\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
unzip -tqq "$work/out.zip"
python3 -c 'import json, sys; r = json.load(open(sys.argv[1]))["results"][0]; print("repair with tovik-cli: median %d ms, best %d ms, worst %d ms" % (r["median"] * 1000, r["min"] * 1000, r["max"] * 1000))' "$work/cli.json"
# Processor time of one whole run each, which the load of other programs on
# the machine disturbs less than the wall clock.
for tool in cli window; do
  rm -f "$work/out.zip"
  if [ "$tool" = cli ]; then set -- "$cli" -q; else set -- "$window" repair; fi
  /usr/bin/time -f "$tool: %U s user, %S s system, %e s wall, %M KiB peak" "$@" "$damaged" "$work/out.zip" >/dev/null
done
