#!/usr/bin/env bash
# Checks the release archives that scripts/release wrote, the way a bundler uses them: unpacked,
# listed, read and run. What each check is: CONTRIBUTING.md, "Releases".
# Usage: check_release.sh <dist dir>       (wine needs a prefix: WINEPREFIX, as the test command sets)
set -euo pipefail
export LC_ALL=C  # the file lists are in byte order
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

platforms=(linux-x86_64 linux-aarch64 windows-x86_64)
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the archives"
# (besides the wheels and the NuGet package, which check_packages.sh checks)
[[ $(grep -cvE '\.(whl|nupkg)$' "$dist/SHA256SUMS") == $((${#platforms[@]} + 1)) ]] ||
  fail "SHA256SUMS lists other than the three binary archives and the source archive"
linux_archive=$(find "$dist" -name 'dravex-pellix-*-linux-x86_64.tar.gz')
version=$(basename "$linux_archive")
version=${version#dravex-pellix-}
version=${version%-linux-x86_64.tar.gz}
source_archive=dravex-pellix-$version-source.tar.gz
declare -A tree
for platform in "${platforms[@]}"; do
  name=dravex-pellix-$version-$platform
  mkdir -p "$work/$platform"
  case $platform in
    linux-*) tar -xzf "$dist/$name.tar.gz" -C "$work/$platform" ;;
    windows-*) python3 -m zipfile -e "$dist/$name.zip" "$work/$platform" ;;
  esac
  tree[$platform]=$work/$platform/$name
done

for platform in "${platforms[@]}"; do
  # File lists: one line a file, "name -> target" for a link, @VERSION@ for the version.
  expected=$(sed "s/@VERSION@/$version/g" "$root/packaging/$platform.files")
  found=$(cd "$work/$platform" &&
    find . -type l -printf '%P -> %l\n' -o -type f -printf '%P\n' | sort)
  [[ $found == "$expected" ]] || fail "$platform archive's files differ from packaging/$platform.files:
$(diff <(echo "$expected") <(echo "$found") || true)"
  # The bundlers' README names this archive's files, and no other platform's (a program it
  # builds, after -o, aside).
  for path in $(sed -E 's/-o [^ ]+//g' "${tree[$platform]}/README" |
    grep -oE '\b(bin|lib|include|bindings|docs|examples|samples)/[A-Za-z0-9_./@-]*[A-Za-z0-9_/]' | sort -u); do
    [[ -e ${tree[$platform]}/$path ]] || fail "$platform README names $path, which the archive lacks"
  done
  # Every relative link of the documents leads to a file of the archive.
  links=$(cd "${tree[$platform]}" && python3 "$root/tests/check_links.py" . docs/*.md) ||
    fail "$platform documents' links: $links"
  # Every placeholder of the templates was filled in.
  placeholders=$(cd "${tree[$platform]}" && grep -lE '@[A-Z_]+@' README THIRD_PARTY_LICENSES docs/* || true)
  [[ -z $placeholders ]] || fail "$platform files with a placeholder left: $placeholders"
  # The version macros of the header are the archive's version.
  [[ $(sed -n 's/^#define PELLIX_VERSION_STRING "\(.*\)"$/\1/p' "${tree[$platform]}/include/pellix.h") == "$version" ]] ||
    fail "$platform pellix.h gives another version than $version"
done

# The source archive: the commit's files under one folder of its name (compared when these
# archives were made from this repository's HEAD, as the test command's are); the Linux
# archives, whose dravex links the C library statically, name it and the C library's source.
if [[ -f $dist/$source_archive ]]; then
  if [[ $(git -C "$root" rev-parse --show-toplevel 2>/dev/null) == "$root" ]]; then
    in_archive=$(tar -tzf "$dist/$source_archive" | grep -v '/$' |
      sed "s,^${source_archive%.tar.gz}/,," | sort)
    [[ $in_archive == "$(git -C "$root" ls-tree -r --name-only HEAD | sort)" ]] ||
      fail "the source archive does not hold exactly HEAD's files"
  fi
else
  fail "no source archive $source_archive"
fi
for platform in linux-x86_64 linux-aarch64; do
  grep -qF "$source_archive" "${tree[$platform]}/THIRD_PARTY_LICENSES" &&
    grep -qE 'built from the Debian 12 source package [a-z0-9.+-]+ [0-9]' \
      "${tree[$platform]}/THIRD_PARTY_LICENSES" ||
    fail "$platform THIRD_PARTY_LICENSES does not name the source archive and the C library's source"
done

# Nothing of the build machine's folders is inside any file.
leaks=$(grep -rlF "$root" "$work" || true)
[[ -z $leaks ]] || fail "files holding the build folder's path: $leaks"

# Linux: dravex is static (no interpreter, nothing needed) and of the archive's machine; the
# library needs only the C library (and libm), has no run path and no glibc symbol newer than
# 2.17, and exports exactly the functions its header declares.
declare -A machine=([linux-x86_64]='Advanced Micro Devices X86-64' [linux-aarch64]=AArch64)
for platform in linux-x86_64 linux-aarch64; do
  dravex=${tree[$platform]}/bin/dravex
  library=${tree[$platform]}/lib/libpellix.so.$version
  for binary in "$dravex" "$library"; do
    [[ $(readelf -h "$binary" | sed -n 's/^ *Machine: *//p') == "${machine[$platform]}" ]] ||
      fail "$platform $(basename "$binary") is not for ${machine[$platform]}"
  done
  ! readelf -lW "$dravex" | grep -q 'INTERP' || fail "$platform dravex asks for a program interpreter"
  needed=$(readelf -d "$dravex" | awk '/NEEDED/ { print $NF }' | tr -d '[]')
  [[ -z $needed ]] || fail "$platform dravex needs $(echo $needed)"
  needed=$(readelf -d "$library" | awk '/NEEDED/ { print $NF }' | tr -d '[]' |
    grep -v -x -E 'libc\.so\.6|libm\.so\.6' || true)
  [[ -z $needed ]] || fail "$platform libpellix.so needs $(echo $needed)"
  ! readelf -d "$library" | grep -q -E 'RPATH|RUNPATH' || fail "$platform libpellix.so has a run path"
  newest=$(objdump -T "$library" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -V | tail -n 1)
  [[ $(printf '%s\n2.17\n' "$newest" | sort -V | tail -n 1) == 2.17 ]] ||
    fail "$platform libpellix.so needs glibc $newest, above 2.17"
  "$root/tests/check_exported_names.sh" "${tree[$platform]}/include/pellix.h" "$library" ||
    fail "$platform libpellix.so's exports"
done

# Windows: the export table, imports, manifest and version resources.
windows=${tree[windows-x86_64]}
"$root/tests/check_windows_binaries.sh" x86_64-w64-mingw32-objdump x86_64-w64-mingw32-objcopy \
  "$windows/bin/pellix.dll" "$windows/bin/dravex.exe" "$version" >/dev/null ||
  fail "Windows binaries: $("$root/tests/check_windows_binaries.sh" x86_64-w64-mingw32-objdump \
    x86_64-w64-mingw32-objcopy "$windows/bin/pellix.dll" "$windows/bin/dravex.exe" "$version")"

# Each Linux dravex on the sample inside a root that holds only the program, the image and an
# output folder (and, for arm64, qemu's self-contained emulator): no loader, no C library, no
# environment. Run as root, or in a user namespace otherwise.
sample=$root/samples/sample.chd
chroot_program=$(command -v chroot || echo /usr/sbin/chroot)
enter=("$chroot_program")
[[ $(id -u) == 0 ]] || enter=(unshare --user --map-root-user "$chroot_program")
for platform in linux-x86_64 linux-aarch64; do
  jail=$work/root-$platform
  mkdir -p "$jail/out"
  cp "${tree[$platform]}/bin/dravex" "$jail/dravex"
  cp "$sample" "$jail/sample.chd"
  emulator=()
  if [[ $platform == linux-aarch64 ]]; then
    cp "$(command -v qemu-aarch64-static)" "$jail/qemu-aarch64"
    emulator=(/qemu-aarch64)
  fi
  env -i "${enter[@]}" "$jail" "${emulator[@]}" /dravex /sample.chd /out/tracks >"$work/$platform.log" 2>&1 &&
    [[ $(tail -n 1 "$work/$platform.log") == done ]] ||
    fail "$platform dravex on the sample in an empty root: $(cat "$work/$platform.log")"
done
"$root/cmake/wine-run" "$windows/bin/dravex.exe" "$sample" "$work/out-windows" >"$work/windows.log" 2>&1 &&
  [[ $(tail -n 1 "$work/windows.log" | tr -d '\r') == done ]] ||
  fail "Windows dravex on the sample: $(cat "$work/windows.log")"
# The same files from all three; the Windows descriptor differs only in its line ends.
linux_out=$work/root-linux-x86_64/out/tracks
diff -r "$linux_out" "$work/root-linux-aarch64/out/tracks" >/dev/null ||
  fail "Linux x86-64 and arm64 dravex wrote different files"
diff -r -x disc.gdi "$linux_out" "$work/out-windows" >/dev/null ||
  fail "Linux and Windows dravex wrote different track files"
[[ $(tr -d '\r' <"$work/out-windows/disc.gdi") == $(cat "$linux_out/disc.gdi") ]] ||
  fail "Linux and Windows dravex wrote different descriptors"

# An example built as each README says, in a copy of the unpacked tree: the program must find the
# library from where it lands (started without arguments, it prints its usage).
example_runs() {
  local log=$1
  shift
  "$@" >"$log" 2>&1
  [[ $? == 2 ]] && grep -q '^usage: convert_tiles' "$log"
}
for platform in "${platforms[@]}"; do
  copy=$work/example-$platform
  cp -a "${tree[$platform]}" "$copy"
  case $platform in
    linux-x86_64) compiler=cc runner=() ;;
    linux-aarch64) compiler=aarch64-linux-gnu-gcc runner=("$root/cmake/qemu-aarch64-run") ;;
    windows-x86_64) compiler=x86_64-w64-mingw32-gcc-posix runner=("$root/cmake/wine-run") ;;
  esac
  # shellcheck disable=SC2016,SC2046
  if [[ $platform == linux-* ]]; then
    (cd "$copy" && export PKG_CONFIG_PATH=$PWD/lib/pkgconfig &&
      $compiler examples/convert_tiles.c $(pkg-config --cflags --libs pellix) \
        -Wl,-rpath,'$ORIGIN/../lib' -o bin/convert_tiles) >"$work/example-$platform.log" 2>&1
    program=bin/convert_tiles
  else
    (cd "$copy" && $compiler examples/convert_tiles.c -Iinclude -Llib -lpellix \
      -o bin/convert_tiles.exe) >"$work/example-$platform.log" 2>&1
    program=bin/convert_tiles.exe
  fi
  (cd "$copy" && example_runs "$work/example-$platform.run" "${runner[@]}" "$program") ||
    fail "$platform example built as its README says: $(cat "$work/example-$platform.log" \
      "$work/example-$platform.run" 2>/dev/null)"
done

# The C consumer built against each unpacked tree.
"$root/tests/build_consumers.sh" "${tree[linux-x86_64]}" "$work/consumers-linux-x86_64" \
  "$root/tests/consumer" cc cmake >/dev/null ||
  fail "the C consumer does not build or run against the Linux x86-64 archive"
"$root/tests/build_consumers.sh" "${tree[linux-aarch64]}" "$work/consumers-linux-aarch64" \
  "$root/tests/consumer" aarch64-linux-gnu-gcc cmake "$root/cmake/aarch64-linux-gnu.cmake" \
  "$root/cmake/qemu-aarch64-run" >/dev/null ||
  fail "the C consumer does not build or run against the Linux arm64 archive"
"$root/tests/build_consumers.sh" "$windows" "$work/consumers-windows" "$root/tests/consumer" \
  x86_64-w64-mingw32-gcc-posix cmake "$root/cmake/mingw-w64-x86_64.cmake" "$root/cmake/wine-run" \
  >/dev/null || fail "the C consumer does not build or run against the Windows archive"

# frontend.py as unpacked: the archive's dravex, then the archive's library through
# bindings/pellix.py, which finds it in ../lib on its own.
linux=${tree[linux-x86_64]}
python3 "$linux/examples/frontend.py" --dravex "$linux/bin/dravex" "$sample" "$work/frontend-out" \
  >"$work/frontend.log" 2>&1 && [[ -f $work/frontend-out/preview.wav ]] ||
  fail "examples/frontend.py with the Linux x86-64 archive's dravex and pellix.py: $(cat "$work/frontend.log")"

[[ $status == 0 ]] &&
  echo "ok: three archives as listed with the source archive, static dravex in an empty root, libpellix.so at glibc 2.17, usable from their unpacked trees"
exit $status
