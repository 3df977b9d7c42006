#!/bin/bash
# Runs one test of the real program on its own X display with its own session bus, so tests
# never meet the machine's desktop, bus or each other. Xvfb chooses a free display number
# itself (-displayfd); xvfb-run -a guesses one, and parallel tests then race for it.
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" \
  2>"$scratch/xvfb.log" &
xvfb=$!
# The number is written, with a line end, once the server accepts clients.
for _ in $(seq 200); do
  grep -q . "$scratch/display" 2>/dev/null && [ "$(wc -l <"$scratch/display")" -ge 1 ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
display=$(head -n 1 "$scratch/display" 2>/dev/null)
if [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
DISPLAY=":$display" dbus-run-session -- /usr/bin/python3 "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit "$status"
