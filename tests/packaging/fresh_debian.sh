#!/usr/bin/env bash
# What a newcomer does on a fresh Debian 12, tried in a minimal root made by
# debootstrap (--variant=minbase bookworm), with the README's lines as they
# stand, each run as it is written:
#
#   1. the release's Linux programs (tools/release.sh, when build-release/files
#      holds them) start on the bare root;
#   2. with only cmake and g++ installed, the README's build-and-start command
#      builds the programs without the tests and starts the configurator;
#   3. the README's apt-get line, then its two commands: build and start the
#      configurator, and build and run every test;
#   4. the README's package lines: the package made, installed with apt-get
#      from the file, TovixCFG started from the search path, removed again.
#
# It fails when a README line fails or is no longer there. Needs root,
# debootstrap, unshare and tmux, and the Debian mirror (TOVIX_DEBIAN_MIRROR,
# http://deb.debian.org/debian); takes a few minutes.
#
#   tests/packaging/fresh_debian.sh        the root goes in a new directory
#                                          under /var/tmp, removed at the end
#   TOVIX_KEEP_ROOT=1 tests/packaging/fresh_debian.sh   keeps it to look at
set -euo pipefail

src="$(cd "$(dirname "$0")/../.." && pwd)"
mirror="${TOVIX_DEBIAN_MIRROR:-http://deb.debian.org/debian}"

# The mounts into the root (/dev, /proc) live in a mount namespace of this
# script's own and go away with it.
if [ -z "${TOVIX_FRESH_DEBIAN_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env TOVIX_FRESH_DEBIAN_NAMESPACE=1 "$0" "$@"
fi

work="$(mktemp -d /var/tmp/tovix-fresh-debian.XXXXXX)"
root="$work/root"
# A server of its own for each terminal: one that was just told to end may
# still hold its socket.
terminals=0
socket="$work/tmux.0"
step() { echo "== fresh Debian: $*"; }
fail() {
  echo "fresh Debian: $*" >&2
  exit 1
}

finish() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  umount -R "$root/dev" "$root/proc" 2>/dev/null || true
  if [ -n "${TOVIX_KEEP_ROOT:-}" ]; then
    echo "fresh Debian: the root is kept in $root"
  elif ! mountpoint -q "$root/dev" && ! mountpoint -q "$root/proc"; then
    rm -rf --one-file-system "$work"
  fi
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

# The line of a README section that matches a pattern: the section's
# indented command lines, exactly one of which must match.
readme_line() {  # readme_line SECTION PATTERN
  local lines
  lines="$(awk -v section="## $1" '
    /^## / { inside = ($0 == section) }
    inside && /^    [^ ]/ { sub(/^    /, ""); print }' "$src/README.md" | grep -E -- "$2" || true)"
  [ "$(printf '%s' "$lines" | grep -c '^')" = 1 ] ||
    fail "README section \"$1\" has no single command line matching /$2/: ${lines:-none}"
  printf '%s\n' "$lines"
}

apt_line="$(readme_line 'For a newcomer' '^apt-get ')"
build_and_start="$(readme_line 'For a newcomer' 'build/TovixCFG$')"
test_command="$(readme_line 'For a newcomer' 'cmake --workflow --preset test$')"
make_package="$(readme_line 'Installing' 'cpack -G DEB')"
install_package="$(readme_line 'Installing' '^apt-get install \./')"
remove_package="$(readme_line 'Installing' '^apt-get remove ')"

# Runs a command line as root in the root's shell, in DIR.
in_root() {  # in_root DIR COMMAND-LINE
  printf 'set -e\ncd %q\n%s\n' "$1" "$2" >"$root/root/step.sh"
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=xterm \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash /root/step.sh </dev/null
}

# Starts a command line in the root in an 80 x 25 terminal (tmux), waits
# until the screen shows TEXT, then ends it. Fails when the command ends
# first or the text does not come within SECONDS.
in_terminal() {  # in_terminal DIR COMMAND-LINE TEXT SECONDS
  printf 'cd %q\n%s\necho "[ended with status $?]"\nexec sleep 3600\n' "$1" "$2" >"$root/root/terminal.sh"
  terminals=$((terminals + 1))
  socket="$work/tmux.$terminals"
  tmux -f /dev/null -S "$socket" new-session -d -s newcomer -x 80 -y 25 \
    "exec chroot '$root' /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=\"\$TERM\" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash /root/terminal.sh"
  local deadline=$((SECONDS + $4)) screen
  while :; do
    screen="$(tmux -S "$socket" capture-pane -p -t newcomer -S -40)"
    if grep -qF -- "$3" <<<"$screen"; then
      tmux -S "$socket" kill-server
      return 0
    fi
    if grep -qF "[ended with status" <<<"$screen" || [ $SECONDS -ge $deadline ]; then
      tmux -S "$socket" kill-server
      fail "\"$2\" did not show \"$3\"; the terminal shows:
$screen"
    fi
    sleep 1
  done
}

title="TovixHST Configuration v"

step "debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  fail "debootstrap failed: $(tail -5 "$work/debootstrap.log")"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A newcomer answers apt-get's questions with yes.
printf 'APT::Get::Assume-Yes "true";\n' >"$root/etc/apt/apt.conf.d/90newcomer"

# The checkout as a newcomer has it: the files that git tracks.
mkdir -p "$root/root/tovix"
(cd "$src" && git ls-files -z | tar --null --ignore-failed-read -T - -cf -) | tar -C "$root/root/tovix" -xf -

release="$(ls "$src"/build-release/files/tovix-*-linux-x86_64.tar.gz 2>/dev/null | head -1 || true)"
if [ -n "$release" ]; then
  step "the release's Linux programs on the bare root: $(basename "$release")"
  mkdir -p "$root/root/release"
  tar -C "$root/root/release" --strip-components=1 -xzf "$release"
  in_terminal /root "/root/release/bin/TovixRead" "TovixHST Configuration file is missing" 30
  in_terminal /root "/root/release/bin/TovixCFG" "$title" 30
fi

step "cmake and g++ alone: $build_and_start"
in_root /root "apt-get update -q && apt-get install -q cmake g++" >"$work/apt-minimal.log" 2>&1 ||
  fail "installing cmake and g++ failed: $(tail -5 "$work/apt-minimal.log")"
in_terminal /root/tovix "$build_and_start" "$title" 900
configured="$(in_root /root/tovix "cmake --preset default")"
grep -q "GoogleTest not found: building the programs without the tests" <<<"$configured" ||
  fail "configure without GoogleTest did not say so: $configured"
[ ! -e "$root/root/tovix/build/console_tests" ] || fail "tests were built without GoogleTest"

step "$apt_line"
in_root /root "$apt_line" >"$work/apt.log" 2>&1 || fail "\"$apt_line\" failed: $(tail -5 "$work/apt.log")"

step "$build_and_start"
in_terminal /root/tovix "$build_and_start" "$title" 900

step "$test_command"
in_root /root/tovix "$test_command" >"$work/test.log" 2>&1 || fail "\"$test_command\" failed: $(tail -40 "$work/test.log")"
grep -E "tests passed|tests failed" "$work/test.log"

step "$make_package; $install_package"
in_root /root/tovix "$make_package" >"$work/package.log" 2>&1 || fail "\"$make_package\" failed: $(tail -5 "$work/package.log")"
in_root /root/tovix "$install_package" >>"$work/package.log" 2>&1 ||
  fail "\"$install_package\" failed: $(tail -5 "$work/package.log")"
in_root /root "test -f /usr/share/man/man1/TovixCFG.1.gz && test -f /usr/share/doc/tovix/copyright" ||
  fail "the package put no manual page or copyright file"
in_terminal /tmp "TovixCFG" "$title" 30

step "$remove_package"
in_root /root "$remove_package" >>"$work/package.log" 2>&1 || fail "\"$remove_package\" failed: $(tail -5 "$work/package.log")"
in_root /root "! command -v TovixCFG && ! command -v TovixRead" >/dev/null || fail "the programs are still there"

step "every step held"
