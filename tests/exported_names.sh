#!/usr/bin/env bash
# Prints, sorted, the functions that pellix.h declares as exports (the PELLIX_API declarations):
# the one list the library checks compare the built files with.
# Usage: exported_names.sh [pellix.h]      (default: the repository's convlib/pellix.h)
set -euo pipefail
header=${1:-$(dirname "$0")/../convlib/pellix.h}
grep -oE '^PELLIX_API [^(]*\bpellix_[a-z0-9_]+\(' "$header" | grep -oE 'pellix_[a-z0-9_]+' | sort
