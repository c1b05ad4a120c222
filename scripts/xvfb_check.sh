#!/usr/bin/env bash
# Runs tovik under a real X server, with the keys a user would press:
#   - `tovik -e damaged.zip` repairs the example, Return closes the result
#     box, and the program ends by itself; the output passes `unzip -t`;
#   - with an opener that fails (exit status 4, no application for the
#     type), `tovik -o damaged.zip` shows the "Error" box after the result;
#   - `tovik -e FOLDER` says it cannot open the file and stays open;
#   - a batch of three files, one of them random bytes, added through the
#     Add Files dialog, runs to its count box with no other box on the way.
#
#     bash scripts/xvfb_check.sh TOVIK
set -euo pipefail
tovik="$(realpath "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples" "$work/folder" "$work/batch" "$work/bin"
cp "$here/examples/damaged.zip" "$work/examples/"
cp "$here/examples/damaged.zip" "$work/batch/one.zip"
head -c 4096 /dev/urandom > "$work/batch/two.zip"
cp "$here/examples/damaged.zip" "$work/batch/three.zip"
# The failing opener, found first on the PATH of the second session only.
printf '#!/bin/sh\nexit 4\n' > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
cd "$work"
export XDG_CONFIG_HOME="$work/config"

cat > session.sh <<'SESSION'
set -u
. "$HELPERS"
fail() { echo "$1" >&2; exit 1; }

# Presses Return on the first shown window titled $1.
answer() {
  local box
  box=$(find_window "$1") || return 1
  xdotool windowfocus --sync "$box" key Return
}

# 1. Repair and end with switch E.
"$TOVIK" -e examples/damaged.zip &
pid=$!
answer '^System Information$' || { kill "$pid"; fail "no result box appeared"; }
wait_for_end "$pid" "tovik did not end after the repair"

# 2. The opener fails after it started: its status is heard.
rm -f examples/damaged_fixed.zip
PATH="$WORK/bin:$PATH" "$TOVIK" -o examples/damaged.zip &
pid=$!
answer '^System Information$' || { kill "$pid"; fail "no result box appeared"; }
answer '^Error$' || { kill "$pid"; fail "no box said the opener failed"; }
kill "$pid"; wait "$pid" 2>/dev/null || true

# 3. A folder is not repaired, and the window stays.
"$TOVIK" -e folder &
pid=$!
answer '^System Information$' || { kill "$pid"; fail "no box said the folder cannot be opened"; }
find_window '^Kelvane v1\.5$' >/dev/null || fail "the window did not stay"
kill -0 "$pid" 2>/dev/null || fail "tovik ended after a folder was named"
kill "$pid"; wait "$pid" 2>/dev/null || true

# 4. A batch of three, one random bytes: the count box, and no other.
"$TOVIK" &
pid=$!
main=$(find_window '^Kelvane v1\.5$') || fail "no window"
xdotool windowfocus --sync "$main" key alt+b key alt+a
chooser=$(find_window '^(Open|Add Files)') || { kill "$pid"; fail "no file dialog"; }
xdotool windowfocus --sync "$chooser" type --delay 5 "\"$WORK/batch/one.zip\" \"$WORK/batch/two.zip\" \"$WORK/batch/three.zip\""
xdotool key --window "$chooser" Return
for _ in $(seq 1 "$session_patience"); do
  xdotool search --onlyvisible --name '^(Open|Add Files)' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool windowfocus --sync "$main" key alt+s
count=$(find_window '^System Information$') || { kill "$pid"; fail "no count box"; }
boxes=$(xdotool search --onlyvisible --name '^(Kelvane v1\.5|Error|System Information)$' | wc -l)
[ "$boxes" -eq 2 ] || { kill "$pid"; fail "a batch showed $((boxes - 2)) box(es) beside its count"; }
xdotool windowfocus --sync "$count" key Return
kill "$pid"; wait "$pid" 2>/dev/null || true
SESSION
# -a alone starts every search at :99, so two runs that start together can
# pick the same display; a random first number keeps them apart. The server
# must not reset when a program of the session ends: while it resets, the
# next one cannot connect.
HELPERS="$here/scripts/xvfb_session.sh" TOVIK="$tovik" WORK="$work" xvfb-run -a -n $((100 + RANDOM % 900)) \
  -s "-screen 0 1280x1024x24 -noreset" bash session.sh
unzip -t examples/damaged_fixed.zip
unzip -tqq batch/one_fixed.zip
unzip -tqq batch/three_fixed.zip
test ! -e batch/two_fixed.zip
