#!/usr/bin/env bash
# Runs a self-extractor under a real X server: wrenlet with an archive made
# by Info-ZIP zip appended (offsets adjusted by `zip -A`) shows its window;
# the folder is typed, Return presses Unzip, Return closes the final count,
# Alt+C closes the window. The extracted files must equal unzip's.
#
#     bash scripts/xvfb_sfx_check.sh WRENLET
set -euo pipefail
wrenlet="$(realpath "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config"

mkdir -p tree/docs
printf 'first file\n' > tree/a.txt
head -c 200000 "$here/examples/damaged.zip" > tree/docs/example.bin
(cd tree && zip -q -r ../archive.zip .)
cat "$wrenlet" archive.zip > setup.exe
chmod 0755 setup.exe
zip -q -A setup.exe
unzip -qq setup.exe -d by-unzip

cat > session.sh <<'SESSION'
set -u
. "$HELPERS"
./setup.exe &
pid=$!
main=$(find_window '^Tovik Self-Extractor - setup\.exe$') || { echo "no window appeared" >&2; kill "$pid"; exit 1; }
xdotool windowfocus --sync "$main"
xdotool key --window "$main" ctrl+a
xdotool type --window "$main" "$PWD/by-wrenlet"
xdotool key --window "$main" Return
box=$(find_window '^Tovik Self-Extractor$') || { echo "no final count appeared" >&2; kill "$pid"; exit 1; }
press_until_gone "$box" Return '^Tovik Self-Extractor$' || { kill "$pid"; exit 1; }
xdotool windowfocus --sync "$main" key alt+c
wait_for_end "$pid" "wrenlet did not end after Close"
SESSION
# -a alone starts every search at :99, so two runs that start together can
# pick the same display; a random first number keeps them apart. The server
# must not reset when a program of the session ends: while it resets, the
# next one cannot connect.
HELPERS="$here/scripts/xvfb_session.sh" xvfb-run -a -n $((100 + RANDOM % 900)) \
  -s "-screen 0 1280x1024x24 -noreset" bash session.sh
diff -r by-unzip by-wrenlet
grep -q '"Overwrite"="1"' config/Tovik/registry.reg
echo "wrenlet under Xvfb: extracted as unzip does"
