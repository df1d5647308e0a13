#!/usr/bin/env bash
# Runs one fuzz target, or all of them one after the other, for a given time
# under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
#   fuzz/run.sh all SECONDS
#   fuzz/run.sh list
#
# TARGET is config_reader or key_decoder. The build tree is build-fuzz (or
# $TOVIX_FUZZ_BUILD), made with clang++. The seeds in fuzz/corpus/TARGET are
# only read; what the fuzzer finds goes to build-fuzz/fuzz/corpus/TARGET, a
# crashing input to build-fuzz/fuzz/artifacts/TARGET/, the whole output to
# build-fuzz/fuzz/TARGET.log. The exit status is not 0 when a run fails.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${TOVIX_FUZZ_BUILD:-$root/build-fuzz}"
targets=(config_reader key_decoder)

usage() {
  echo "usage: $0 TARGET|all SECONDS [libFuzzer options...]   (targets: ${targets[*]})" >&2
  exit 2
}

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
[ $# -ge 2 ] || usage
target="$1"
seconds="$2"
shift 2
[[ "$seconds" =~ ^[0-9]+$ ]] || usage

if [ "$target" = all ]; then
  for t in "${targets[@]}"; do
    "$0" "$t" "$seconds" "$@"
  done
  exit 0
fi
known=0
for t in "${targets[@]}"; do [ "$t" = "$target" ] && known=1; done
[ $known = 1 ] || usage

# One configure and build at a time, so that targets can run side by side.
mkdir -p "$build"
(
  flock 9
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DTOVIX_FUZZ=ON -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIX_TESTS=OFF -DTOVIX_BENCH=OFF >/dev/null
  else
    cmake "$build" >/dev/null  # picks up targets added since
  fi
  cmake --build "$build" --target "fuzz_$target" -j 8 >/dev/null
) 9>"$build/.fuzz-build.lock"

binary="$build/fuzz/fuzz_$target"
work="$build/fuzz/corpus/$target"
artifacts="$build/fuzz/artifacts/$target"
log="$build/fuzz/$target.log"
mkdir -p "$work" "$artifacts"

options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$artifacts/")
[ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
seeds=()
[ -d "$here/corpus/$target" ] && seeds+=("$here/corpus/$target")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "== fuzz $target for ${seconds}s"
status=0
"$binary" "${options[@]}" "$@" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?
# libFuzzer's last report line and its final figures.
grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
if [ $status -ne 0 ]; then
  echo "fuzz $target FAILED (status $status); the end of $log:" >&2
  tail -n 40 "$log" >&2
fi
exit $status
