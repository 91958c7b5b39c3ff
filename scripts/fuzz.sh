#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per target]      (default 60)
# A longer run: scripts/fuzz.sh 3600
# Findings are written to build-fuzz/findings/<target>/; the corpora grow in
# build-fuzz/corpus/<target>/ and are reused by the next run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
KEP_FUZZ=1 "$root/scripts/install-deps.sh"
build="$root/build-fuzz"
flags="-fsanitize=fuzzer-no-link"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEP_BUILD_FUZZ=ON -DKEP_BUILD_TESTS=OFF -DKEP_BUILD_TOOLS=OFF \
  -DKEP_SANITIZE=address,undefined -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "${KEP_JOBS:-4}" --target fuzz_load fuzz_formats fuzz_dib fuzz_warp fuzz_scale fuzz_lines >/dev/null

corpus_dir="$root/tests/data/corpus"
seeds="$build/seeds"
python3 "$root/scripts/fuzz_seeds.py" "$corpus_dir" "$seeds"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
for target in fuzz_load fuzz_formats fuzz_dib fuzz_warp fuzz_scale fuzz_lines; do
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
