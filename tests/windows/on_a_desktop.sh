#!/bin/sh
# Runs a Windows test program under wine on a desktop of its own, one that
# draws on no display (wine's null graphics driver), and exits 0 when all
# its tests passed. Wine gives a program started without a terminal a
# console only in a window; a desktop of its own holds that window whether
# or not there is a display, whatever the programs before made of wine's
# default desktop. explorer keeps the desktop and ends with the program,
# but with a status of its own: the program's report says whether every
# test passed.
# Usage: on_a_desktop.sh WINE PROGRAM [ARGUMENTS...]
set -eu
wine=$1 program=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Wine's drive Z: is the root of this file system.
"$wine" explorer "/desktop=tovix-tests-$$,1024x768,null" "$program" "--gtest_output=xml:Z:$dir/report.xml" "$@"
if [ ! -f "$dir/report.xml" ]; then
  echo "$program ended before it had run its tests" >&2
  exit 1
fi
grep -q '<testsuites [^>]*failures="0"[^>]* errors="0"' "$dir/report.xml"
