#!/usr/bin/env bash
# Runs the seeded checksum program of the native build and of the Windows
# build (under Wine) at every processor level, and compares each list with
# the committed golden file and the two builds with each other.
#   scripts/compare-builds.sh [native build dir] [windows build dir]
# Defaults: build/ and build-win32/, made by scripts/test.sh and
# scripts/test.sh --windows; a build folder that has no checksum program yet
# gets it built when the folder is configured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(realpath -m "${1:-$root/build}")
windows=$(realpath -m "${2:-$root/build-win32}")
golden="$root/tests/data/golden-checksums.txt"

# The checksum program of a build folder, built when missing.
program() {
  local dir=$1 file=$2 how=$3
  if [ ! -x "$dir/$file" ]; then
    if [ -f "$dir/CMakeCache.txt" ]; then
      cmake --build "$dir" --target kepxfm_checksums -j "$(nproc)" >/dev/null
    else
      echo "compare-builds: $dir is not a build folder; run $how first" >&2
      exit 2
    fi
  fi
}
program "$native" tests/kepxfm_checksums "scripts/test.sh"
program "$windows" bin/kepxfm_checksums.exe "scripts/test.sh --windows"

export WINEDEBUG=-all WINEPREFIX="$windows/wine"
status=0
for level in sse2 ssse3 avx avx2; do
  KEP_CPU_LEVEL=$level "$native/tests/kepxfm_checksums" --compare "$golden" \
    > "$native/checksums-$level.txt" 2> "$native/checksums-$level.log" || status=1
  KEP_CPU_LEVEL=$level wine "$windows/bin/kepxfm_checksums.exe" 2> "$windows/checksums-$level.log" |
    tr -d '\r' > "$windows/checksums-$level.txt"
  if ! diff -u "$golden" "$windows/checksums-$level.txt" > "$windows/checksums-$level.diff"; then
    status=1
  fi
  if diff -q "$native/checksums-$level.txt" "$windows/checksums-$level.txt" >/dev/null &&
     diff -q "$golden" "$native/checksums-$level.txt" >/dev/null; then
    echo "$level: $(wc -l < "$golden") checksums identical on both builds and in the golden file"
  else
    echo "$level: the builds differ from the golden file or from each other:"
    grep -v "^processor level" "$native/checksums-$level.log" | sed 's/^/  native: /' || true
    grep '^[-+][^-+]' "$windows/checksums-$level.diff" | sed 's/^/  windows: /' || true
    status=1
  fi
done
exit $status
