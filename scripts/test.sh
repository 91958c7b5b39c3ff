#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs the whole test suite.
#   scripts/test.sh              the normal build (build/)
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh --release    the Release build, as users and the benchmarks build it (build-release/)
#   scripts/test.sh --windows    the 32-bit Windows DLLs, cross-built, tests under Wine (build-win32/)
#   scripts/test.sh --levels     the normal build's suite again with the fast paths capped at
#                                each lower processor level (KEP_CPU_LEVEL=sse2, ssse3, avx)
# Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = "--windows" ] && export KEP_WINDOWS=1
"$root/scripts/install-deps.sh"

levels=()
if [ "${1:-}" = "--levels" ]; then
  shift
  levels=(sse2 ssse3 avx)
fi

build="$root/build"
repeat=()
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEP_WERROR=ON)
if [ "${1:-}" = "--release" ]; then
  shift
  build="$root/build-release"
  args=(-DCMAKE_BUILD_TYPE=Release -DKEP_WERROR=ON)
fi
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="$root/build-asan"
  args+=(-DKEP_SANITIZE=address,undefined)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
if [ "${1:-}" = "--windows" ]; then
  shift
  build="$root/build-win32"
  args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DKEP_BUILD_TOOLS=OFF)
  export WINEDEBUG=-all WINEPREFIX="$build/wine"
  # Under Wine on a loaded machine a test process has now and then crashed
  # as it exited, after its test had passed (about one run in four hundred);
  # a test that fails there runs once more, so only a repeated failure fails.
  repeat=(--repeat until-pass:2)
fi
build="${KEP_BUILD_DIR:-$build}"
jobs=$(nproc)

cmake -S "$root" -B "$build" "${args[@]}" "$@"
cmake --build "$build" -j "$jobs"
if [ ${#levels[@]} -eq 0 ]; then
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "${repeat[@]}"
fi
# The processor's own level is the run above; these are the forms that
# processors without AVX2, AVX or SSSE3 run.
for level in "${levels[@]}"; do
  echo "== the suite with the fast paths capped at $level"
  KEP_CPU_LEVEL=$level ctest --test-dir "$build" --output-on-failure -j "$jobs"
done
