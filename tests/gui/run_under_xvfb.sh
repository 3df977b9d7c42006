#!/bin/sh
# Runs one test of the real program on its own X display with its own session bus, so tests
# never meet the machine's desktop, bus or each other.
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- /usr/bin/python3 "$@"
