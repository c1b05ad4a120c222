#!/usr/bin/env bash
# The self-extractor against Info-ZIP unzip on an archive of many tiny
# entries (default 1,000,000, deflated, in folders of 1000; ZIP64 end
# records past 65,535): -l against `unzip -l`, -t against `unzip -t`, and
# extraction (`sfx -o -d A`) against `unzip -o -q -d B`, each into a fresh
# folder on the same disk. Runs are interleaved (wrenlet, unzip, wrenlet,
# ...) so both see the same machine load; the figures are medians of ROUNDS
# (at least 5) of wall-clock time and of peak resident memory (the
# maximum RSS /usr/bin/time reports). The first round's listings and
# extracted trees are compared.
#
# The archive is written once by python's zipfile behind a zero-filled
# prefix of the stub's size rounded up to a MiB, and the built wrenlet is
# then copied over the prefix: every offset in it counts from the start of
# the whole file, as a self-extractor's must.
# Usage: bench/sfx_many_entries.sh [BUILD_DIR] [ROUNDS] [ENTRIES]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-5}"
entries="${3:-1000000}"
[ "$rounds" -ge 5 ] || { echo "at least 5 rounds"; exit 1; }
wrenlet="$build/src/sfxui/wrenlet"
[ -x "$wrenlet" ] || { echo "build $build first (target wrenlet)"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }

work="$(mktemp -d "${BENCH_DIR:-/tmp}/kelvane-sfx-many.XXXXXX")"
trap 'rm -rf "$work"' EXIT
sfx="$work/sfx"
stub_size=$(stat -c %s "$wrenlet")
python3 - "$sfx" "$entries" $(( (stub_size / 1048576 + 1) * 1048576 )) <<'PY'
import sys, zipfile
path, count, prefix = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "wb") as f:
    f.truncate(prefix)
with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
    for i in range(count):
        z.writestr(f"d{i // 1000:04d}/f{i:07d}.txt", f"entry {i}\n" * (i % 4))
PY
dd if="$wrenlet" of="$sfx" conv=notrunc status=none
chmod 755 "$sfx"
echo "archive: $entries entries, $(du -m "$sfx" | cut -f1) MB with the stub"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Checksums of the names and of the bytes of every file below a folder.
tree_sum() {
  (cd "$1" && find . -type f | LC_ALL=C sort | md5sum && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 cat | md5sum)
}

declare -A seconds memory
# Runs one task of one tool and records its seconds and peak KiB; its
# output stays in $work/out.
run() {
  local tool="$1" task="$2"; shift 2
  if ! /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/out" 2>&1; then
    echo "$tool $task failed:"; tail -5 "$work/out"; exit 1
  fi
  local s kib
  read -r s kib < "$work/time"
  seconds[$tool.$task]+="$s "
  memory[$tool.$task]+="$kib "
}

latest() { echo ${seconds[$1]} | awk '{ print $NF }'; }

for round in $(seq "$rounds"); do
  run wrenlet list "$sfx" -l
  [ "$round" = 1 ] && ours_list=$(tail -1 "$work/out")
  run unzip list unzip -l "$sfx"
  [ "$round" = 1 ] && theirs_list=$(tail -1 "$work/out")

  run wrenlet test "$sfx" -t
  if [ "$round" = 1 ] && ! grep -q "^$entries of $entries entries tested good$" "$work/out"; then
    echo "wrenlet -t: $(tail -1 "$work/out")"; exit 1
  fi
  run unzip test unzip -t "$sfx"

  rm -rf "$work/ours" "$work/theirs"; sync
  run wrenlet extract "$sfx" -o -d "$work/ours"
  run unzip extract unzip -o -q "$sfx" -d "$work/theirs"
  if [ "$round" = 1 ]; then
    echo "wrenlet -l: $ours_list"
    echo "unzip -l:   $theirs_list"
    [ "$(tree_sum "$work/ours")" = "$(tree_sum "$work/theirs")" ] || { echo "extracted trees differ"; exit 1; }
  fi
  echo "round $round (wrenlet/unzip seconds): list $(latest wrenlet.list)/$(latest unzip.list)," \
       "test $(latest wrenlet.test)/$(latest unzip.test), extract $(latest wrenlet.extract)/$(latest unzip.extract)"
done
rm -rf "$work/ours" "$work/theirs"

printf '%-12s %10s %10s %7s %12s %12s\n' "median of $rounds" "wrenlet s" "unzip s" "ratio" "wrenlet KiB" "unzip KiB"
for task in list test extract; do
  o=$(printf '%s\n' ${seconds[wrenlet.$task]} | median)
  t=$(printf '%s\n' ${seconds[unzip.$task]} | median)
  om=$(printf '%s\n' ${memory[wrenlet.$task]} | median)
  tm=$(printf '%s\n' ${memory[unzip.$task]} | median)
  printf '%-12s %10s %10s %7s %12s %12s\n' "$task" "$o" "$t" "$(awk -v a="$o" -v b="$t" 'BEGIN { printf "%.2f", a / b }')" "$om" "$tm"
done
echo "wrenlet rounds: list ${seconds[wrenlet.list]}| test ${seconds[wrenlet.test]}| extract ${seconds[wrenlet.extract]}"
echo "unzip rounds:   list ${seconds[unzip.list]}| test ${seconds[unzip.test]}| extract ${seconds[unzip.extract]}"
