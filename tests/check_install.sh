#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds two tiny C consumers against the installed
# files, one through pkg-config and one through find_package(pellix), then runs both.
# Usage: check_install.sh <build dir> <scratch dir> <consumer source dir> <C compiler> <cmake>
set -euo pipefail
build=$1 scratch=$2 source=$3 cc=$4 cmake=$5
rm -rf "$scratch"
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libpellix.so' | head -n 1)")

flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs pellix)
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$source/consumer.c" $flags -Wl,-rpath,"$libdir" \
  -o "$scratch/consumer-pkgconfig"
"$scratch/consumer-pkgconfig"

"$cmake" -S "$source" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$scratch/cmake-build" >/dev/null
"$scratch/cmake-build/consumer"
