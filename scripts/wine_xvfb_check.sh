#!/usr/bin/env bash
# The Windows self-extractor's windows under Wine on a real X server: the
# main dialog opens, the folder field takes a typed path, Unzip extracts what
# unzip extracts, the overwrite question comes up once the check box is
# cleared, the About box opens, and the cleared check box is in the registry
# after Close. Each window is saved as a PNG in SHOTS (default: ./shots).
#
#     bash scripts/wine_xvfb_check.sh PREFIX WRENLET_EXE [SHOTS]
#
# PREFIX is a Wine prefix made beforehand (tests/windows/wine_checks.py
# prefix). Exits 77 (CTest's skip) when Wine, Xvfb, xdotool or ImageMagick,
# the stub or the prefix is missing. Nothing waits a fixed time: every step
# polls for the window it needs, up to the patience of xvfb_session.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 PREFIX WRENLET_EXE [SHOTS]" >&2; exit 2; }
for tool in wine wineserver winepath xvfb-run xdotool import zip unzip; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$2" ] || { echo "skipped: no Windows stub $2 (it needs mingw-w64)"; exit 77; }
[ -f "$1/system.reg" ] || { echo "skipped: no Wine prefix in $1 (the WinePrefix test makes it)"; exit 77; }
export WINEPREFIX="$(realpath "$1")" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
stub="$(realpath "$2")"
shots="$(realpath -m "${3:-shots}")"
mkdir -p "$shots"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p tree/docs
printf 'first file\n' > tree/a.txt
printf 'a name beyond ASCII\n' > 'tree/naïve.txt'
head -c 200000 "$here/examples/damaged.zip" > tree/docs/example.bin
(cd tree && zip -q -r ../archive.zip .)
cat "$stub" archive.zip > setup.exe
zip -q -A setup.exe
unzip -qq archive.zip -d by-unzip

FOLDER="$(winepath -w "$work/by-wrenlet")"
# A fresh user key: the check box starts as the stored setting's default.
wine reg delete 'HKCU\Software\Tovik' /f >/dev/null 2>&1 || true
# The Wine server started by these commands, and its desktop, have no
# display: the stub under Xvfb must start its own on the X server.
wineserver -w
export FOLDER SHOTS="$shots"

cat > session.sh <<'SESSION'
set -u
. "$HELPERS"

# Saves window $1 as $SHOTS/$2 once a capture repeats an earlier one, so
# that a window still drawing its controls is not what is kept (a blinking
# caret only alternates between two pictures).
shot() {
  local seen=" " current
  for _ in $(seq 1 "$session_patience"); do
    if import -silent -window "$1" -strip "png:$SHOTS/$2.new" 2>/dev/null; then
      current=$(md5sum < "$SHOTS/$2.new" | cut -c1-32)
      case "$seen" in *" $current "*) mv "$SHOTS/$2.new" "$SHOTS/$2"; return 0 ;; esac
      seen="$seen$current "
    fi
    sleep 0.2
  done
  rm -f "$SHOTS/$2.new"
  echo "window $1 never settled for $2" >&2
  return 1
}

fail() { echo "$1" >&2; kill "$pid" 2>/dev/null; exit 1; }

wine setup.exe &
pid=$!
main=$(find_window '^Tovik Self-Extractor - setup\.exe$') || fail "the main dialog did not open"
xdotool windowfocus --sync "$main" key Home shift+End
xdotool type --delay 20 "$FOLDER"
shot "$main" main-dialog.png || fail "no picture of the main dialog"
xdotool key Return
box=$(find_window '^Tovik Self-Extractor$') || fail "no final count after Unzip"
shot "$box" final-count.png || fail "no picture of the final count"
xdotool windowfocus --sync "$box" key Return
wait_gone '^Tovik Self-Extractor$' || fail "the final count stayed"

# Every file exists now: without the check box each one is asked about.
xdotool windowfocus --sync "$main" key alt+o alt+u
confirm=$(find_window '^Confirm$') || fail "no overwrite question"
shot "$confirm" overwrite-question.png || fail "no picture of the overwrite question"
xdotool windowfocus --sync "$confirm" key alt+a
box=$(find_window '^Tovik Self-Extractor$') || fail "no final count after Yes to All"
xdotool windowfocus --sync "$box" key Return
wait_gone '^Tovik Self-Extractor$' || fail "the second final count stayed"

xdotool windowfocus --sync "$main" key alt+a
about=$(find_window '^About Self-Extractor$') || fail "the About box did not open"
shot "$about" about-box.png || fail "no picture of the About box"
xdotool windowfocus --sync "$about" key Return
wait_gone '^About Self-Extractor$' || fail "the About box stayed"

xdotool windowfocus --sync "$main" key alt+c
wait_for_end "$pid" "the stub did not end after Close"
SESSION

HELPERS="$here/scripts/xvfb_session.sh" xvfb-run -a -n $((100 + RANDOM % 900)) \
  -s "-screen 0 1024x768x24 -noreset" bash session.sh
diff -r by-unzip by-wrenlet
# The registry reaches its file when the Wine server ends.
wineserver -w
grep -A4 -F '[Software\\Tovik\\SFX]' "$WINEPREFIX/user.reg" | grep -q -F '"Overwrite"="0"' ||
  { echo "the cleared check box was not stored in the registry" >&2; exit 1; }
echo "wrenlet.exe under Wine and Xvfb: extracted as unzip does; pictures in $shots"
