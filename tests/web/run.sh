#!/bin/sh
# Runs one of the page's test files (node_test.js, chromium_test.js) with
# the expected runs; exits 77 (skipped) naming what is missing.
set -eu
kind=$1 expected=$2
here=$(dirname "$0")
skip() { echo "skipped: $1"; exit 77; }
command -v node >/dev/null 2>&1 || skip "node is not installed (apt-get install nodejs)"
[ -f "${TOVIX_WEB_SITE:?}/TovixCFG.wasm" ] || skip "no page in $TOVIX_WEB_SITE: needs emscripten (apt-get install emscripten), then cmake --workflow --preset web"
if [ "$kind" = chromium ]; then
  [ -n "${TOVIX_CHROMIUM:-}" ] || command -v chromium >/dev/null 2>&1 || skip "chromium is not installed (apt-get install chromium)"
  [ -d "${TOVIX_NODE_MODULES:?}/playwright-core" ] || skip "playwright-core is missing (npm ci at the top of the source tree)"
fi
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT
"$expected" >"$runs"
node "$here/${kind}_test.js" "$runs"
