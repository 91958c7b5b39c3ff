#!/usr/bin/env bash
# Runs the seeded checksum program of the native build and of the Windows
# build (under Wine) and compares the two lists line by line.
#   scripts/compare-builds.sh [native build dir] [windows build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$root/build}
windows=${2:-$root/build-win32}
export WINEDEBUG=-all WINEPREFIX="$windows/wine"
"$native/tests/kepxfm_checksums" > "$native/checksums.txt"
wine "$windows/bin/kepxfm_checksums.exe" | tr -d '\r' > "$windows/checksums.txt"
if diff -u "$native/checksums.txt" "$windows/checksums.txt"; then
  echo "$(wc -l < "$native/checksums.txt") checksums identical on both builds"
else
  echo "the builds differ"
  exit 1
fi
