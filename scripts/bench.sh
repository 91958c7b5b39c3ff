#!/usr/bin/env bash
# Builds the benchmarks (release, with OpenCV and libvips, which it installs)
# and prints the table of megapixels per second: ours, OpenCV and libvips,
# each on one thread and at its default threading, in the same run, with the
# ratios, and a memcpy of the same bytes.
#   scripts/bench.sh [--rounds N] [--before COMMIT] [benchmark filter regex]
#   scripts/bench.sh kernels/[filter]   each row of the kernel tables, with
#                                       its gain over the row above
# --rounds N runs it all N times and prints medians, each ratio taken within
# one round and shown with its range over the rounds.  --before COMMIT also
# builds that commit's library (in build-bench-before/, with this tree's
# benchmarks, so both are timed by the same code) and times it in every
# round just before this tree's, on one thread (ours ÷ ours before).
# The threads of the "-all" columns: KEP_THREADS for ours, VIPS_CONCURRENCY
# for libvips, the processors the process may use for OpenCV; under taskset,
# set the first two to the cores given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=1
before=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    *) break ;;
  esac
done
filter="${1:-.}"
KEP_BENCH=1 "$root/scripts/install-deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKEP_BUILD_BENCH=ON -DKEP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kepxfm_bench kepxfm_bench_kernels >/dev/null
program="$build/bench/kepxfm_bench"
case "$filter" in kernels/*) program="$build/bench/kepxfm_bench_kernels" ;; esac
if [ -n "$before" ]; then
  case "$filter" in kernels/*) echo "--before times the image benchmarks only" >&2; exit 2 ;; esac
  old="$root/build-bench-before"
  rm -rf "$old/src" && mkdir -p "$old/src"
  git -C "$root" archive "$before" | tar -x -C "$old/src"
  rm -rf "$old/src/bench" && cp -r "$root/bench" "$old/src/bench"
  cmake -S "$old/src" -B "$old/b" -DCMAKE_BUILD_TYPE=Release -DKEP_BUILD_BENCH=ON -DKEP_BUILD_TESTS=OFF >/dev/null
  cmake --build "$old/b" -j "$(nproc)" --target kepxfm_bench >/dev/null
fi

# One run of a program into a JSON file.
run() {
  local program=$1 filter=$2 json=$3
  "$program" --benchmark_filter="$filter" --benchmark_min_time=0.2 --benchmark_min_warmup_time=0.2 \
    --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
}

echo "buffers: each of our calls makes its destination and destroys it in the timed loop (the store's"
echo "clearing of a released block counted); OpenCV and libvips write into a ready destination made once"
echo "in the same store; the store asks for 2 MiB pages for blocks of 4 MiB and more, on every side."
afters=()
befores=()
for round in $(seq 1 "$rounds"); do
  if [ -n "$before" ]; then
    # The older library alone; the peers' figures come from this tree's run.
    KEP_BENCH_OURS_ONLY=1 run "$old/b/bench/kepxfm_bench" "$filter" "$build/bench-before-$round.json"
    befores+=("$build/bench-before-$round.json")
  fi
  run "$program" "$filter" "$build/bench-$round.json"
  afters+=("$build/bench-$round.json")
done
if [ "$rounds" = 1 ] && [ -z "$before" ] || [ "$program" != "$build/bench/kepxfm_bench" ]; then
  for json in "${afters[@]}"; do python3 "$root/scripts/bench_table.py" "$json"; done
else
  python3 "$root/bench/before_after.py" --after "${afters[@]}" ${before:+--before "${befores[@]}"}
fi
