#!/usr/bin/env bash
# Builds the test suite under ThreadSanitizer (build-tsan/) and runs the tests
# that work from many threads at once: the concurrency test over every
# operation, the image store's thread test and the C++ interface's progress on
# several threads.  Any data race fails the run.
#   scripts/tsan.sh            (KEP_JOBS sets the build's parallelism, default 4)
# Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-tsan"
jobs=${KEP_JOBS:-4}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEP_WERROR=ON \
  -DKEP_SANITIZE=thread -DKEP_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target test_hardening test_store test_kernel test_cxx
# halt_on_error turns the first report into a failing test; second_deadlock_stack
# makes lock-order reports name both acquisitions.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4"
ctest --test-dir "$build" -R 'Concurrency|Thread' --output-on-failure -j "$jobs" "$@"
