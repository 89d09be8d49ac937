#!/usr/bin/env bash
# Checks the Windows deliverables from the built files: pellix.dll exports exactly the
# functions pellix.h declares under their plain names; no aligned move of a 32- or 64-byte vector reaches its
# stack; dravex.exe carries its application manifest with the UTF-8 code page and long-path
# awareness; both carry their version; and neither needs a DLL beyond the system's own (the
# compiler runtime is linked in).
# Usage: check_windows_binaries.sh <objdump> <objcopy> <pellix.dll> <dravex.exe> <version>
set -euo pipefail
objdump=$1 objcopy=$2 dll=$3 exe=$4 version=$5
status=0
fail() { echo "FAIL: $*"; status=1; }

"$(dirname "$0")/check_exported_names.sh" "$(dirname "$0")/../convlib/pellix.h" "$dll" "$objdump" ||
  status=1

# The AVX2 and AVX-512 code keeps vectors of 32 and 64 bytes on a stack that Windows aligns to 16
# only: no aligned move of such a vector may reach the stack (the assembler makes them unaligned).
aligned=$("$objdump" -d --no-show-raw-insn "$dll" |
  grep -E 'vmov(aps|apd|dqa|dqa32|dqa64)[[:space:]].*[yz]mm' | grep -E '\(%r[sb]p' || true)
[[ -z $aligned ]] || fail "pellix.dll moves 32- or 64-byte vectors to or from the stack aligned:
$(echo "$aligned" | head -n 5)"

for file in "$dll" "$exe"; do
  imports=$("$objdump" -p "$file" | awk '/DLL Name:/ { print $3 }' |
    grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll' || true)
  [[ -z $imports ]] || fail "$(basename "$file") needs more than the system's DLLs: $(echo $imports)"
done

# Resources: the manifest of dravex.exe (type 24, RT_MANIFEST, id 1) with the UTF-8 code page
# and long-path awareness, and in both files a VERSIONINFO (type 16) whose fixed part gives the
# release version and the file type (VFT_APP 1, VFT_DLL 2).
resources=$(mktemp)
trap 'rm -f "$resources"' EXIT
resource_types() {
  "$objdump" -p "$1" | sed -n '/The .rsrc Resource Directory section/,/^$/p' |
    awk '/^0[0-9a-f]+   Entry: ID:/ { id = $4; sub(/,$/, "", id); printf "%s ", id }'
}
[[ $(resource_types "$exe") == "0x000010 0x000018 " ]] ||
  fail "dravex.exe resource types: $(resource_types "$exe")"
[[ $(resource_types "$dll") == "0x000010 " ]] || fail "pellix.dll resource types: $(resource_types "$dll")"
"$objcopy" -O binary --only-section=.rsrc "$exe" "$resources"
for setting in '>UTF-8</activeCodePage>' '>true</longPathAware>' "version=\"$version.0\""; do
  grep -q -F "$setting" "$resources" || fail "dravex.exe manifest lacks $setting"
done
for file in "$exe" "$dll"; do
  "$objcopy" -O binary --only-section=.rsrc "$file" "$resources"
  found=$(python3 - "$resources" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.find(struct.pack('<I', 0xFEEF04BD))  # VS_FIXEDFILEINFO's signature
if at < 0:
    print('none')
else:
    ms, ls = struct.unpack_from('<II', data, at + 8)
    file_type = struct.unpack_from('<I', data, at + 36)[0]
    print('%d.%d.%d.%d type %d' % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF, file_type))
PY
)
  case $file in *.exe) type=1 ;; *) type=2 ;; esac
  [[ $found == "$version.0 type $type" ]] ||
    fail "$(basename "$file") VERSIONINFO: $found, expected $version.0 type $type"
done

[[ $status == 0 ]] && echo "ok: the header's exports, manifest and versions embedded, system DLLs only"
exit $status
