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
"$TOVIK" -e examples/damaged.zip &
pid=$!
for _ in $(seq 1 100); do
  box=$(xdotool search --name '^System Information$' 2>/dev/null | head -n 1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
if [ -z "$box" ]; then echo "no result box appeared" >&2; kill "$pid"; exit 1; fi
xdotool windowfocus --sync "$box" key Return
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "tovik did not end after the repair" >&2; kill "$pid"; exit 1; fi
wait "$pid"
SESSION
TOVIK="$tovik" xvfb-run -a bash session.sh
unzip -t examples/damaged_fixed.zip
