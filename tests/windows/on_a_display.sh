#!/bin/sh
# Runs a command (a Windows test program under wine) with an X display of
# its own, Xvfb's, and ends that display after it; exits with the command's
# status. Wine gives a program started without a terminal a console window,
# which it can draw only on a display. Without Xvfb the command runs as it
# is, and the tests that need a console skip, saying so.
set -eu
command -v Xvfb >/dev/null 2>&1 || exec "$@"
dir=$(mktemp -d)
xvfb=
finish() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' INT TERM
mkfifo "$dir/display"
# Xvfb writes the number of its display once it takes clients.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" >"$dir/log" 2>&1 &
xvfb=$!
display=
read -r display <"$dir/display" || true
if [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
