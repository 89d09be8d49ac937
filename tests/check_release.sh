#!/usr/bin/env bash
# Checks the release archives that scripts/release wrote, the way a bundler uses them: each is
# unpacked into an empty folder, its file list compared with packaging/*.files, its binaries read
# (what they need and export, no build path inside), the unpacked dravex run on the sample image
# (the Windows one under wine, with the same track files as a result) and the C consumer built
# against the unpacked tree through pkg-config and CMake and run.
# Usage: check_release.sh <dist dir>       (wine needs a prefix: WINEPREFIX, as the test command sets)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the archives"
linux_archive=$(find "$dist" -name 'dravex-pellix-*-linux-x86_64.tar.gz')
version=$(basename "$linux_archive")
version=${version#dravex-pellix-}
version=${version%-linux-x86_64.tar.gz}
linux=$work/linux/dravex-pellix-$version-linux-x86_64
windows=$work/windows/dravex-pellix-$version-windows-x86_64
mkdir -p "$work/linux" "$work/windows"
tar -xzf "$linux_archive" -C "$work/linux"
python3 -m zipfile -e "$dist/dravex-pellix-$version-windows-x86_64.zip" "$work/windows"

# File lists: one line a file, "name -> target" for a link, @VERSION@ for the version.
for platform in linux windows; do
  expected=$(sed "s/@VERSION@/$version/g" "$root/packaging/$platform-x86_64.files")
  found=$(cd "$work/$platform" &&
    find . -type l -printf '%P -> %l\n' -o -type f -printf '%P\n' | sort)
  [[ $found == "$expected" ]] || fail "$platform archive's files differ from packaging/$platform-x86_64.files:
$(diff <(echo "$expected") <(echo "$found") || true)"
done

# Nothing of the build machine's folders is inside any file.
leaks=$(grep -rlF "$root" "$work/linux" "$work/windows" || true)
[[ -z $leaks ]] || fail "files holding the build folder's path: $leaks"

# Linux: only the C library (and libm) needed, no run path, glibc symbols of 2.34 at most, and the
# library exports exactly the functions its header declares.
declared=$("$root/tests/exported_names.sh" "$linux/include/pellix.h")
library=$linux/lib/libpellix.so.$version
for binary in "$linux/bin/dravex" "$library"; do
  name=$(basename "$binary")
  needed=$(readelf -d "$binary" | awk '/NEEDED/ { print $NF }' | tr -d '[]' |
    grep -v -x -E 'libc\.so\.6|libm\.so\.6' || true)
  [[ -z $needed ]] || fail "$name needs $needed"
  ! readelf -d "$binary" | grep -q -E 'RPATH|RUNPATH' || fail "$name has a run path"
  newest=$(objdump -T "$binary" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -V | tail -n 1)
  [[ $(printf '%s\n2.34\n' "$newest" | sort -V | tail -n 1) == 2.34 ]] ||
    fail "$name needs glibc $newest, above 2.34"
done
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sort)
[[ $exported == "$declared" ]] || fail "libpellix.so exports differ from pellix.h:
$(diff <(echo "$declared") <(echo "$exported") || true)"

# Windows: the export table, imports, manifest and version resources.
"$root/tests/check_windows_binaries.sh" x86_64-w64-mingw32-objdump x86_64-w64-mingw32-objcopy \
  "$windows/bin/pellix.dll" "$windows/bin/dravex.exe" "$version" >/dev/null ||
  fail "Windows binaries: $("$root/tests/check_windows_binaries.sh" x86_64-w64-mingw32-objdump \
    x86_64-w64-mingw32-objcopy "$windows/bin/pellix.dll" "$windows/bin/dravex.exe" "$version")"

# The unpacked programs on the sample, with nothing of the build tree on any search path.
sample=$root/samples/sample.chd
env -i PATH=/usr/bin:/bin "$linux/bin/dravex" "$sample" "$work/out-linux" >"$work/linux.log" 2>&1 &&
  [[ $(tail -n 1 "$work/linux.log") == done ]] || fail "Linux dravex on the sample: $(cat "$work/linux.log")"
"$root/cmake/wine-run" "$windows/bin/dravex.exe" "$sample" "$work/out-windows" >"$work/windows.log" 2>&1 &&
  [[ $(tail -n 1 "$work/windows.log" | tr -d '\r') == done ]] ||
  fail "Windows dravex on the sample: $(cat "$work/windows.log")"
# The same track files from both; the descriptor differs only in its line ends.
diff -r -x disc.gdi "$work/out-linux" "$work/out-windows" >/dev/null ||
  fail "Linux and Windows dravex wrote different track files"
[[ $(tr -d '\r' <"$work/out-windows/disc.gdi") == $(cat "$work/out-linux/disc.gdi") ]] ||
  fail "Linux and Windows dravex wrote different descriptors"

# The C consumer built against each unpacked tree.
"$root/tests/build_consumers.sh" "$linux" "$work/consumers-linux" "$root/tests/consumer" cc cmake \
  >/dev/null || fail "the C consumer does not build or run against the Linux archive"
"$root/tests/build_consumers.sh" "$windows" "$work/consumers-windows" "$root/tests/consumer" \
  x86_64-w64-mingw32-gcc-posix cmake "$root/cmake/mingw-w64-x86_64.cmake" "$root/cmake/wine-run" \
  >/dev/null || fail "the C consumer does not build or run against the Windows archive"

[[ $status == 0 ]] && echo "ok: both archives as listed, self-contained, and usable from their unpacked trees"
exit $status
