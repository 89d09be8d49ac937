#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds two tiny C consumers against the installed
# files, one through pkg-config and one through find_package(pellix), then runs both.
# A cross build gives its toolchain file and emulator too.
# Usage: check_install.sh <build dir> <scratch dir> <consumer source dir> <C compiler> <cmake>
#                         [<toolchain file> <emulator>]
set -euo pipefail
build=$1 scratch=$2 source=$3 cc=$4 cmake=$5 toolchain=${6:-} emulator=${7:-}
rm -rf "$scratch"
"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
"$(dirname "$0")/build_consumers.sh" "$scratch/prefix" "$scratch/consumers" "$source" "$cc" "$cmake" \
  "$toolchain" "$emulator"
