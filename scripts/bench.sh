#!/usr/bin/env bash
# Builds the benchmarks (release, with OpenCV, which it installs) and prints
# the table of megapixels per second from one run: ours, OpenCV on one thread
# and at its default threading, and a memcpy of the same bytes.
#   scripts/bench.sh [benchmark filter regex]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KEP_BENCH=1 "$root/scripts/install-deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKEP_BUILD_BENCH=ON -DKEP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kepxfm_bench >/dev/null
json="$build/bench.json"
"$build/bench/kepxfm_bench" --benchmark_filter="${1:-.}" --benchmark_min_time=0.2 --benchmark_min_warmup_time=0.2 \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 "$root/scripts/bench_table.py" "$json"
