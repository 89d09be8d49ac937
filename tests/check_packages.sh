#!/usr/bin/env bash
# Checks the Python wheels and the NuGet package that scripts/release built from the binary
# archives, the way each ecosystem installs them:
#  - each wheel's platform tag tells the truth: the manylinux tag's glibc is the newest GLIBC_x.y
#    symbol version that its library and dravex need (2.17 at least, manylinux2014's), its
#    architecture is the binaries' machine; the Windows wheel is win_amd64 with x86-64 binaries;
#    and the binaries are the archive's own;
#  - each Linux wheel installs with pip, offline, by its tag: the x86-64 one into a fresh virtual
#    environment (Debian's python3 -m venv), where the binding's tests run against the installed
#    package, pellix.load() finds the library without a path, and the `dravex` command extracts
#    the sample; the arm64 one into a folder for that platform, whose dravex extracts the sample
#    under qemu and whose library gives, called from C under qemu, the x86-64 library's results;
#  - the NuGet package installs from a folder feed with Debian's nuget, and a Mono program built
#    against its assembly runs the C# binding's tests with the package's native library beside
#    it, under the name it ships as and nothing else (no LD_LIBRARY_PATH).
# Usage: check_packages.sh <dist dir>
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
python=/usr/bin/python3  # Debian's, with its pip, venv and wheel

linux_archive=$(find "$dist" -name 'dravex-pellix-*-linux-x86_64.tar.gz')
version=$(basename "$linux_archive")
version=${version#dravex-pellix-}
version=${version%-linux-x86_64.tar.gz}
sample=$root/samples/sample.chd

# Every package is in SHA256SUMS (whose sums check_release.sh verifies).
mapfile -t wheels < <(cd "$dist" && ls pellix-"$version"-*.whl)
[[ ${#wheels[@]} == 3 ]] || fail "not three wheels in $dist: ${wheels[*]}"
for package in "${wheels[@]}" "Pellix.$version.nupkg"; do
  grep -qE "^[0-9a-f]{64}  $package\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not list $package"
done

# The archives, unpacked, to compare the packages' binaries with.
declare -A tree
for platform in linux-x86_64 linux-aarch64 windows-x86_64; do
  name=dravex-pellix-$version-$platform
  mkdir -p "$work/archive-$platform"
  case $platform in
    linux-*) tar -xzf "$dist/$name.tar.gz" -C "$work/archive-$platform" ;;
    windows-*) python3 -m zipfile -e "$dist/$name.zip" "$work/archive-$platform" ;;
  esac
  tree[$platform]=$work/archive-$platform/$name
done

# The newest GLIBC_x.y that an ELF file's version-needs section asks for; nothing for none.
glibc_needed() {
  readelf --version-info --wide "$1" | sed -n '/Version needs section/,$p' |
    { grep -oE 'Name: GLIBC_[0-9.]+' || true; } | sed 's/Name: GLIBC_//' | sort -V | tail -n 1
}

# Tags, machines and contents of each wheel.
declare -A elf_machine=([x86_64]='Advanced Micro Devices X86-64' [aarch64]=AArch64 [unknown]=none)
declare -A wheel_of
for wheel in "${wheels[@]}"; do
  unpacked=$work/wheel-${wheel%.whl}
  "$python" -m zipfile -e "$dist/$wheel" "$unpacked"
  tags=$(sed -n 's/^Tag: py3-none-//p' "$unpacked/pellix-$version.dist-info/WHEEL" | sort | paste -sd.)
  [[ $wheel == "pellix-$version-py3-none-$tags.whl" ]] ||
    fail "$wheel: the file name's platform differs from its WHEEL tags ($tags)"
  case $wheel in
    *manylinux*)
      arch=unknown
      case $wheel in *_x86_64.whl) arch=x86_64 ;; *_aarch64.whl) arch=aarch64 ;; esac
      platform=linux-$arch
      library=$unpacked/pellix/libpellix.so.1
      program=$unpacked/pellix/bin/dravex
      newest=$(for binary in "$library" "$program"; do glibc_needed "$binary"; done | sort -V | tail -n 1)
      floor=$(printf '%s\n2.17\n' "$newest" | sort -V | tail -n 1)
      expected="manylinux2014_$arch.manylinux_${floor/./_}_$arch"
      [[ $floor == 2.17 ]] || expected="manylinux_${floor/./_}_$arch"
      [[ $tags == "$expected" ]] ||
        fail "$wheel: its binaries need glibc ${newest:-none} (so $expected), its tags are $tags"
      for binary in "$library" "$program"; do
        [[ $(readelf -h "$binary" | sed -n 's/^ *Machine: *//p') == "${elf_machine[$arch]}" ]] ||
          fail "$wheel: $(basename "$binary") is not for ${elf_machine[$arch]}"
      done
      cmp -s "$library" "${tree[$platform]}/lib/libpellix.so.$version" &&
        cmp -s "$program" "${tree[$platform]}/bin/dravex" ||
        fail "$wheel: its binaries are not the $platform archive's"
      ;;
    *win_amd64*)
      platform=windows-x86_64
      for binary in pellix.dll bin/dravex.exe; do
        [[ $(x86_64-w64-mingw32-objdump -f "$unpacked/pellix/$binary" | sed -n 's/.*file format //p') == pei-x86-64 ]] ||
          fail "$wheel: $binary is not an x86-64 Windows file"
      done
      cmp -s "$unpacked/pellix/pellix.dll" "${tree[$platform]}/bin/pellix.dll" &&
        cmp -s "$unpacked/pellix/bin/dravex.exe" "${tree[$platform]}/bin/dravex.exe" ||
        fail "$wheel: its binaries are not the Windows archive's"
      ;;
    *) fail "$wheel: a platform tag of no shipped platform ($tags)"; continue ;;
  esac
  wheel_of[$platform]=$dist/$wheel
  cmp -s "$unpacked/pellix/__init__.py" "$root/bindings/pellix.py" ||
    fail "$wheel: pellix/__init__.py is not bindings/pellix.py"
done

# The reference lines: every export called from C, through the x86-64 archive's library.
x86=${tree[linux-x86_64]}
cc "$root/tests/bindings/binding_reference.c" -I"$x86/include" -L"$x86/lib" -lpellix \
  -Wl,-rpath,"$x86/lib" -o "$work/binding_reference"
"$work/binding_reference" >"$work/reference.txt"
"$x86/bin/dravex" "$sample" "$work/tracks-archive" >/dev/null

# The x86-64 wheel in a fresh virtual environment, offline.
venv=$work/venv
"$python" -m venv "$venv"
"$venv/bin/pip" install --quiet --no-index --no-deps --disable-pip-version-check \
  "${wheel_of[linux-x86_64]}" >"$work/pip.log" 2>&1 || fail "pip install of the x86-64 wheel: $(cat "$work/pip.log")"
installed=$("$venv/bin/python" -c 'import os, pellix; print(os.path.dirname(pellix.__file__))')
[[ $installed == "$venv"/lib/python3*/site-packages/pellix ]] ||
  fail "pellix imported from $installed, not from the virtual environment"
# The binding's tests, against the installed package: the test file alone in a folder with no
# bindings/ beside it, so that `import pellix` finds the installed one.
mkdir -p "$work/tests/a/b"
cp "$root/tests/bindings/test_pellix_py.py" "$work/tests/a/b/"
(cd "$work/tests/a/b" && PELLIX=$installed/libpellix.so.1 REFERENCE=$work/binding_reference \
  PYTHONDONTWRITEBYTECODE=1 "$venv/bin/python" -m unittest test_pellix_py) >"$work/unittest.log" 2>&1 ||
  fail "the binding's tests against the installed wheel: $(cat "$work/unittest.log")"
# Found without a path, inside the package; dravex's path from Python, and the command.
"$venv/bin/python" - "$installed" <<'PY' || fail "pellix.load() or pellix.dravex.path() of the installed wheel"
import os, sys, pellix, pellix.dravex
package = sys.argv[1]
assert pellix.load().path == os.path.join(package, 'libpellix.so.1'), pellix.load().path
assert pellix.dravex.path() == os.path.join(package, 'bin', 'dravex'), pellix.dravex.path()
assert os.access(pellix.dravex.path(), os.X_OK)
PY
env -i PATH="$venv/bin:/usr/bin:/bin" dravex "$sample" "$work/tracks-wheel" >"$work/dravex.log" 2>&1 &&
  [[ $(tail -n 1 "$work/dravex.log") == done ]] && diff -r "$work/tracks-archive" "$work/tracks-wheel" >/dev/null ||
  fail "the dravex command of the x86-64 wheel on the sample: $(cat "$work/dravex.log")"
usage_status=0
env -i PATH="$venv/bin:/usr/bin:/bin" dravex >"$work/usage.log" 2>&1 || usage_status=$?
[[ $usage_status == 1 ]] && grep -qx 'error usage: dravex <image.chd> <out_dir>' "$work/usage.log" ||
  fail "the dravex command without arguments: status $usage_status, $(cat "$work/usage.log")"

# The arm64 wheel, installed by its tag for its platform, checked under qemu.
arm64=$work/arm64
"$python" -m pip install --quiet --no-index --no-deps --disable-pip-version-check --only-binary=:all: \
  --platform manylinux2014_aarch64 --python-version 3.6 --implementation cp --target "$arm64" \
  "${wheel_of[linux-aarch64]}" >"$work/pip-arm64.log" 2>&1 ||
  fail "pip install of the arm64 wheel for manylinux2014_aarch64: $(cat "$work/pip-arm64.log")"
qemu-aarch64-static "$arm64/pellix/bin/dravex" "$sample" "$work/tracks-arm64" >"$work/arm64.log" 2>&1 &&
  diff -r "$work/tracks-archive" "$work/tracks-arm64" >/dev/null ||
  fail "the arm64 wheel's dravex under qemu: $(cat "$work/arm64.log")"
aarch64-linux-gnu-gcc "$root/tests/bindings/binding_reference.c" -I"$x86/include" \
  "$arm64/pellix/libpellix.so.1" -Wl,-rpath,"$arm64/pellix" -o "$work/binding_reference_arm64"
"$root/cmake/qemu-aarch64-run" "$work/binding_reference_arm64" >"$work/reference-arm64.txt" &&
  cmp -s "$work/reference.txt" "$work/reference-arm64.txt" ||
  fail "the arm64 wheel's library under qemu gives other results than the x86-64 library"

# The NuGet package from a folder feed, with Debian's nuget (mono), then a Mono program.
export HOME=$work/home  # nuget's settings and cache, away from the user's
mkdir -p "$HOME"
nuget install Pellix -Version "$version" -Source "$dist" -OutputDirectory "$work/packages" \
  -NoCache -NonInteractive >"$work/nuget.log" 2>&1 || fail "nuget install Pellix: $(cat "$work/nuget.log")"
! grep -q WARNING "$work/nuget.log" || fail "nuget install Pellix warns: $(cat "$work/nuget.log")"
package=$work/packages/Pellix.$version
expected="LICENSE.txt
Pellix.$version.nupkg
THIRD_PARTY_LICENSES.linux-arm64.txt
THIRD_PARTY_LICENSES.linux-x64.txt
THIRD_PARTY_LICENSES.win-x64.txt
lib/netstandard2.0/Pellix.dll
runtimes/linux-arm64/native/libpellix.so.1
runtimes/linux-x64/native/libpellix.so.1
runtimes/win-x64/native/pellix.dll"
found=$(cd "$package" 2>/dev/null && find . -type f -printf '%P\n' | sort)
[[ $found == "$expected" ]] || fail "the installed NuGet package's files differ:
$(diff <(echo "$expected") <(echo "$found") || true)"
cmp -s "$package/runtimes/linux-x64/native/libpellix.so.1" "$x86/lib/libpellix.so.$version" &&
  cmp -s "$package/runtimes/linux-arm64/native/libpellix.so.1" \
    "${tree[linux-aarch64]}/lib/libpellix.so.$version" &&
  cmp -s "$package/runtimes/win-x64/native/pellix.dll" "${tree[windows-x86_64]}/bin/pellix.dll" ||
  fail "the NuGet package's native libraries are not the archives'"
# The program lands beside the package's assembly and the native library for its platform (as a
# build copies them); no loader path is set.
app=$work/app
mkdir -p "$app"
cp "$package/lib/netstandard2.0/Pellix.dll" "$package/runtimes/linux-x64/native/libpellix.so.1" "$app/"
mcs -nologo -warnaserror -r:"$app/Pellix.dll" -out:"$app/PellixTest.exe" \
  "$root/tests/bindings/PellixTest.cs" >"$work/mcs.log" 2>&1 ||
  fail "PellixTest.cs does not build against the package's assembly: $(cat "$work/mcs.log")"
(cd / && env -u LD_LIBRARY_PATH mono "$app/PellixTest.exe" "$work/binding_reference") \
  >"$work/mono.log" 2>&1 || fail "the C# binding's tests against the NuGet package: $(cat "$work/mono.log")"
rm "$app/libpellix.so.1"
(cd / && env -u LD_LIBRARY_PATH mono "$app/PellixTest.exe" --no-library) >"$work/mono-refusals.log" 2>&1 ||
  fail "the C# binding's refusals from the NuGet package: $(cat "$work/mono-refusals.log")"

[[ $status == 0 ]] &&
  echo "ok: three wheels with tags matching their binaries, installed offline and tested (arm64 under qemu); the NuGet package installed from a folder feed and tested under Mono"
exit $status
