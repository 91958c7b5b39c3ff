#!/usr/bin/env bash
# Builds the benchmarks (release, with OpenCV and libvips, which it installs)
# and prints the table of megapixels per second from one run: ours, OpenCV and
# libvips, each on one thread and at its default threading, and a memcpy of
# the same bytes.
#   scripts/bench.sh [benchmark filter regex]
#   scripts/bench.sh kernels/[filter]   each row of the kernel tables, with
#                                       its gain over the row above
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KEP_BENCH=1 "$root/scripts/install-deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKEP_BUILD_BENCH=ON -DKEP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kepxfm_bench kepxfm_bench_kernels >/dev/null
json="$build/bench.json"
program="$build/bench/kepxfm_bench"
case "${1:-}" in kernels/*) program="$build/bench/kepxfm_bench_kernels" ;; esac
"$program" --benchmark_filter="${1:-.}" --benchmark_min_time=0.2 --benchmark_min_warmup_time=0.2 \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 "$root/scripts/bench_table.py" "$json"
