#!/usr/bin/env bash
# Makes the release files in one folder, each named with the version that
# CMakeLists.txt gives the project (VERSION in project()):
#
#   tovix_VERSION_amd64.deb              the Debian package
#   tovix-VERSION-linux-x86_64.tar.gz    both programs linked wholly
#                                        statically (they run on any x86-64
#                                        Linux from kernel 3.2 on), with their
#                                        manual pages, licence and changelog
#   tovix-VERSION-windows-x86_64.zip     TovixCFG.exe and TovixRead.exe, the
#                                        manual pages as text, the licence
#   tovix-VERSION-web.zip                the page: both programs in a folder
#                                        of static files for any static server
#   tovix-VERSION.tar.gz                 the sources of the commit checked out
#   SHA256SUMS                           the checksums of the five
#
#   tools/release.sh [FOLDER]            FOLDER: build-release/files
#
# The build trees are build-release/{linux,static,windows,web}. Needs cmake,
# g++, dpkg-dev, groff, zip, git, the mingw-w64 cross compiler
# (g++-mingw-w64-x86-64-posix) and emscripten.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build-release"
out="$(mkdir -p "${1:-$work/files}" && cd "${1:-$work/files}" && pwd)"
rm -rf "$work/stage"
mkdir -p "$work/stage"

# The files carry the time of the commit, so that two runs on one commit
# make the same archives.
SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
export SOURCE_DATE_EPOCH

configure() {  # configure TREE [cmake options...]
  local tree="$1"
  shift
  cmake -S "$root" -B "$work/$tree" -DTOVIX_TESTS=OFF -DTOVIX_BENCH=OFF "$@" >/dev/null
  cmake --build "$work/$tree" -j8 --target TovixCFG TovixRead compressed_docs >/dev/null
}

stamp() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# The Debian package: the programs as the default build makes them.
configure linux -DCMAKE_BUILD_TYPE=RelWithDebInfo
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/linux/CMakeCache.txt")"
[ -n "$version" ] || { echo "release: no project version in $work/linux" >&2; exit 1; }
(cd "$work/linux" && cpack -G DEB -B "$work/stage/deb" >/dev/null)
deb="$(cd "$work/stage/deb" && echo tovix_"$version"_*.deb)"
linux="tovix-$version-linux-x86_64"
windows="tovix-$version-windows-x86_64"
web="tovix-$version-web"
files=("$deb" "$linux.tar.gz" "$windows.zip" "$web.zip" "tovix-$version.tar.gz")
for file in "${files[@]}" SHA256SUMS; do rm -f "${out:?}/$file"; done
cp "$work/stage/deb/$deb" "$out/"

# The Linux programs, wholly static: no library of the system is loaded.
configure static -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIX_STATIC=ON
cmake --install "$work/static" --prefix "$work/stage/$linux" --strip >/dev/null
cp "$root/LICENSE" "$root/README.md" "$work/stage/$linux/"
for program in TovixCFG TovixRead; do
  if readelf -d "$work/stage/$linux/bin/$program" | grep -q NEEDED; then
    echo "release: bin/$program loads shared libraries" >&2
    exit 1
  fi
done
stamp "$work/stage/$linux"
tar -C "$work/stage" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$linux" | gzip -9n >"$out/$linux.tar.gz"

# The Windows programs, with the manual pages as text with CR LF line ends.
configure windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
cmake --install "$work/windows" --prefix "$work/stage/windows" --strip >/dev/null
mkdir -p "$work/stage/$windows"
cp "$work/stage/windows/bin/TovixCFG.exe" "$work/stage/windows/bin/TovixRead.exe" "$work/stage/$windows/"
for page in TovixCFG TovixRead; do
  groff -man -Tascii -P-c -P-b -P-o -P-u -ww "$root/man/$page.1" | sed 's/$/\r/' >"$work/stage/$windows/$page.txt"
done
sed 's/$/\r/' "$root/LICENSE" >"$work/stage/$windows/LICENSE.txt"
stamp "$work/stage/$windows"
(cd "$work/stage" && zip -q -X -9 -r "$out/$windows.zip" "$windows")

# The page: the folder of static files, as the web preset builds it.
cmake -S "$root" -B "$work/web" -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DTOVIX_TESTS=OFF -DTOVIX_BENCH=OFF >/dev/null
cmake --build "$work/web" -j8 --target tovix_page >/dev/null
rm -rf "${work:?}/stage/$web"
cp -r "$work/web/site" "$work/stage/$web"
cp "$root/LICENSE" "$work/stage/$web/LICENSE.txt"
stamp "$work/stage/$web"
(cd "$work/stage" && zip -q -X -9 -r "$out/$web.zip" "$web")

# The sources of the commit checked out.
git -C "$root" archive --format=tar.gz --prefix="tovix-$version/" -o "$out/tovix-$version.tar.gz" HEAD

(cd "$out" && sha256sum -- "${files[@]}" >SHA256SUMS)
echo "release files of Tovix $version in $out:"
(cd "$out" && ls -l -- "${files[@]}" SHA256SUMS)
