# Helpers for a script that drives a program inside xvfb-run; sourced.

# How long a step may take before it counts as hung: long enough for a
# machine busy with other work, since only a failing run ever waits it out.
session_patience=600

# Prints the id of the first shown window whose title matches the regular
# expression $1, waiting up to a minute; fails when none appears.
find_window() {
  local found
  for _ in $(seq 1 "$session_patience"); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to a minute for process $1 to end, then gives its exit status;
# kills it and fails with message $2 when it is still running.
wait_for_end() {
  for _ in $(seq 1 "$session_patience"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then echo "$2" >&2; kill "$1"; return 1; fi
  wait "$1"
}

# Waits up to a minute until no shown window's title matches $1 any more:
# a key sent to the window under a modal box before the box has gone is lost.
wait_gone() {
  for _ in $(seq 1 "$session_patience"); do
    [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  echo "window '$1' did not close" >&2
  return 1
}

# Sends key $2 to window $1 until no shown window's title matches $3: on a
# busy machine a window can be shown before it takes input, and a key it
# gets then is lost. The key goes to that window alone, so one it got
# already cannot reach another.
press_until_gone() {
  for _ in $(seq 1 "$session_patience"); do
    xdotool key --window "$1" "$2" 2>/dev/null
    for _ in $(seq 1 10); do
      [ -z "$(xdotool search --onlyvisible --name "$3" 2>/dev/null)" ] && return 0
      sleep 0.1
    done
  done
  echo "window '$3' did not close" >&2
  return 1
}
