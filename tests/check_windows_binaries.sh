#!/usr/bin/env bash
# Checks the Windows deliverables from the built files: pellix.dll exports exactly its ten
# functions under their plain names; dravex.exe carries its application manifest (resource type
# 24, RT_MANIFEST, id 1) with the UTF-8 code page and long-path awareness; and neither needs a
# DLL beyond the system's own (the compiler runtime is linked in).
# Usage: check_windows_binaries.sh <objdump> <objcopy> <pellix.dll> <dravex.exe>
set -euo pipefail
objdump=$1 objcopy=$2 dll=$3 exe=$4
status=0
fail() { echo "FAIL: $*"; status=1; }

expected="pellix_aica_encode pellix_convert_tiles pellix_lz_opt pellix_resample pellix_scale
pellix_tiles_room pellix_twiddle pellix_untwiddle pellix_vag_decode pellix_version"
expected=$(tr ' ' '\n' <<<"$expected" | sort)
# The name table follows its "[Ordinal/Name Pointer] Table" heading, one "[ n] name" per line.
exported=$("$objdump" -p "$dll" |
  awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 }
       on { sub(/^[ \t]*\[ *[0-9]+\] /, ""); print }' | sort)
[[ $exported == "$expected" ]] || fail "pellix.dll exports differ:
$(diff <(echo "$expected") <(echo "$exported") || true)"

for file in "$dll" "$exe"; do
  imports=$("$objdump" -p "$file" | awk '/DLL Name:/ { print $3 }' |
    grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll' || true)
  [[ -z $imports ]] || fail "$(basename "$file") needs more than the system's DLLs: $(echo $imports)"
done

# Resource directory: one type, 24 (0x18), holding one entry, id 1.
ids=$("$objdump" -p "$exe" | sed -n '/The .rsrc Resource Directory section/,/^$/p' |
  awk '/Entry: ID:/ { id = $4; sub(/,$/, "", id); printf "%s ", id }')
[[ $ids == "0x000018 0x000001 "* ]] || fail "dravex.exe has no manifest resource (ids: $ids)"
resources=$(mktemp)
trap 'rm -f "$resources"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$exe" "$resources"
for setting in '>UTF-8</activeCodePage>' '>true</longPathAware>'; do
  grep -q -F "$setting" "$resources" || fail "dravex.exe manifest lacks $setting"
done

[[ $status == 0 ]] && echo "ok: ten plain exports, manifest embedded, system DLLs only"
exit $status
