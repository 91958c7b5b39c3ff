#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them one after another for a bounded time.
#   scripts/fuzz.sh [SECONDS]           SECONDS for the whole run, split evenly
#                                       across the targets (default 360)
#   scripts/fuzz.sh --each SECONDS      SECONDS for every target: --each 3600
# The whole-run form keeps CI's time fixed however many targets there are;
# the targets are those of fuzz/CMakeLists.txt.  Findings are written to
# build-fuzz/findings/<target>/; the corpora grow in build-fuzz/corpus/<target>/
# and are reused by the next run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
each=0
if [ "${1:-}" = "--each" ]; then each=1; shift; fi
seconds=${1:-360}
case $seconds in
  ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
read -r -a targets <<<"$(sed -n 's/^set(KEP_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no KEP_FUZZ_TARGETS in fuzz/CMakeLists.txt" >&2; exit 1; }
if [ $each = 0 ]; then
  seconds=$((seconds / ${#targets[@]}))
  [ "$seconds" -ge 1 ] || seconds=1
fi
KEP_FUZZ=1 "$root/scripts/install-deps.sh"
build="$root/build-fuzz"
flags="-fsanitize=fuzzer-no-link"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEP_BUILD_FUZZ=ON -DKEP_BUILD_TESTS=OFF -DKEP_BUILD_TOOLS=OFF \
  -DKEP_SANITIZE=address,undefined -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "${KEP_JOBS:-4}" --target "${targets[@]}" >/dev/null

corpus_dir="$root/tests/data/corpus"
seeds="$build/seeds"
/usr/bin/python3 "$root/scripts/fuzz_seeds.py" "$corpus_dir" "$seeds" "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  log="$build/$target.log"
  echo "== $target: $seconds s"
  if ! "$build/fuzz/$target" "$build/corpus/$target" "$seeds/$target" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20 -max_len=262144 \
      -artifact_prefix="$build/findings/$target/" -print_final_stats=1 >"$log" 2>&1; then
    echo "   FAILED, see $log"; tail -30 "$log"; status=1
  fi
  grep -E "stat::number_of_executed_units|cov:" "$log" | tail -2 | sed 's/^/   /'
done
exit $status
