#!/usr/bin/env bash
# Runs tovik under a real X server: `tovik -e damaged.zip` repairs the
# example, Return closes the result box, and the program ends by itself.
# The output must then pass `unzip -t`.
#
#     bash scripts/xvfb_check.sh TOVIK
set -euo pipefail
tovik="$(realpath "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples"
cp "$here/examples/damaged.zip" "$work/examples/"
cd "$work"
export XDG_CONFIG_HOME="$work/config"

# Inside the X session: start tovik, wait for the result box, press Return
# on it, and wait for tovik to end on its own.
cat > session.sh <<'SESSION'
set -u
. "$HELPERS"
"$TOVIK" -e examples/damaged.zip &
pid=$!
box=$(find_window '^System Information$') || { echo "no result box appeared" >&2; kill "$pid"; exit 1; }
xdotool windowfocus --sync "$box" key Return
wait_for_end "$pid" "tovik did not end after the repair"
SESSION
HELPERS="$here/scripts/xvfb_session.sh" TOVIK="$tovik" xvfb-run -a bash session.sh
unzip -t examples/damaged_fixed.zip
