#!/usr/bin/env bash
# Checks the built pellix library: it exports exactly the functions pellix.h declares and nothing else, needs
# nothing beyond the C library, and its own objects hold no writable data, no constructors and
# no reference to an allocator or any other outside function but the block fills.
# Usage: check_library.sh <libpellix.so> "<object;object;...>"
set -euo pipefail
lib=$1
IFS=';' read -r -a objects <<<"$2"
status=0
fail() { echo "FAIL: $*"; status=1; }

"$(dirname "$0")/check_exported_names.sh" "$(dirname "$0")/../convlib/pellix.h" "$lib" || status=1

needed=$(readelf -d "$lib" | awk '/NEEDED/ { print $NF }' | tr -d '[]' | grep -v -E '^(libc\.so\.6|ld-linux-(x86-64|aarch64)\.so\.[12])$' || true)
[[ -z $needed ]] || fail "needs more than the C library: $needed"

# Symbols the library's own objects define; references between them are internal calls.
own=$(nm --defined-only "${objects[@]}" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u)

for object in "${objects[@]}"; do
  name=$(basename "$object")
  # Writable data, thread-local data and constructor tables must all be empty.
  while read -r section bytes _; do
    case $section in
      .data|.data.*|.bss|.bss.*|.tdata|.tbss|.init_array|.ctors|.fini_array|.dtors)
        [[ $bytes == 0 ]] || fail "$name has $bytes bytes in $section" ;;
    esac
  done < <(size -A "$object" | tail -n +3)
  undefined=$(nm -u "$object" | awk '{ print $2 }' | grep -v -E '^(memset|memcpy|memmove)$' |
    grep -v -x -F -f <(echo "$own") || true)
  [[ -z $undefined ]] || fail "$name calls outside functions: $(echo $undefined)"
done

[[ $status == 0 ]] && echo "ok: the header's exports, libc only, no writable data, constructors or allocation"
exit $status
