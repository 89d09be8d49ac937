#!/usr/bin/env bash
# Builds the C consumer in tests/consumer against an installed or unpacked pellix at PREFIX, once
# through pkg-config and once through find_package(pellix), and runs both. For a cross build,
# give the toolchain file and the emulator (wine, qemu). A Windows program gets pellix.dll put
# beside it, as a bundler would; a Linux one finds the library through its run path.
# Usage: build_consumers.sh <prefix> <scratch dir> <consumer source dir> <C compiler> <cmake>
#                           [<toolchain file> <emulator>]
set -euo pipefail
prefix=$1 scratch=$2 source=$3 cc=$4 cmake=$5 toolchain=${6:-} emulator=${7:-}
mkdir -p "$scratch/pkgconfig"
# The library folder is lib/ in the archives; an install may use another name.
libdir=$(dirname "$(dirname "$(find "$prefix" -name pellix.pc | head -n 1)")")
windows=0
[[ -f $prefix/bin/pellix.dll ]] && windows=1
exe=''
((windows)) && exe=.exe

run_consumer() {
  ((windows)) && cp "$prefix/bin/pellix.dll" "$(dirname "$1")/"
  if [[ -n $emulator ]]; then "$emulator" "$1"; else "$1"; fi
}

flags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH='' pkg-config --cflags --libs pellix)
rpath=()
((windows)) || rpath=(-Wl,-rpath,"$libdir")
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$source/consumer.c" $flags "${rpath[@]}" \
  -o "$scratch/pkgconfig/consumer$exe"
run_consumer "$scratch/pkgconfig/consumer$exe"

cross=()
[[ -z $toolchain ]] || cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
"$cmake" -S "$source" -B "$scratch/cmake-build" "${cross[@]}" -Dpellix_DIR="$libdir/cmake/pellix" \
  -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$scratch/cmake-build" >/dev/null
run_consumer "$scratch/cmake-build/consumer$exe"
