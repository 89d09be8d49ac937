#!/usr/bin/env bash
# The one check of a built library's exports: exactly the functions that pellix.h declares with
# PELLIX_API, under their plain names; for a shared object, functions only. Reads an ELF shared
# object with nm, a DLL with objdump (give the mingw one for a DLL).
# Usage: check_exported_names.sh <pellix.h> <libpellix.so | pellix.dll> [<objdump>]
set -euo pipefail
header=$1 library=$2 objdump=${3:-objdump}
declared=$(grep -oE '^PELLIX_API [^(]*\bpellix_[a-z0-9_]+\(' "$header" | grep -oE 'pellix_[a-z0-9_]+' | sort)
if [[ $library == *.dll ]]; then
  # The name table follows its "[Ordinal/Name Pointer] Table" heading, one "[ n] name" per line.
  exported=$("$objdump" -p "$library" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 }
         on { sub(/^[ \t]*\[ *[0-9]+\] /, ""); print }' | sort)
else
  exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sort)
  non_functions=$(nm -D --defined-only "$library" | awk '$2 != "T" { print }')
  [[ -z $non_functions ]] || { echo "FAIL: $(basename "$library") exports non-functions: $non_functions"; exit 1; }
fi
[[ $exported == "$declared" ]] || {
  echo "FAIL: $(basename "$library") exports differ from pellix.h:"
  diff <(echo "$declared") <(echo "$exported") || true
  exit 1
}
