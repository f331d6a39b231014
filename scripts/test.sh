#!/usr/bin/env bash
# Builds everything and runs every test: the native build under AddressSanitizer +
# UndefinedBehaviorSanitizer, the Windows build under Wine, and the optimised native benchmark
# (with OpenBLAS and FFTW as references), which is built here and run by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

jobs=$(nproc)
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"

# The native tests run while the Windows build compiles: most of their time is the browser test
# waiting on its page. Their report follows the build's.
status=0
native_report=$(mktemp)
setsid ctest --preset native-asan -j "$jobs" >"$native_report" 2>&1 &
native_tests=$!
# A build that fails, or Ctrl+C, ends them too (their process group).
trap 'kill -- "-$native_tests" 2>/dev/null || true; rm -f "$native_report"' EXIT

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target engine_bench

wait "$native_tests" || status=1
cat "$native_report"
# A Wine process now and then fails to start under heavy parallel load; such a test gets one more run.
ctest --preset win64 -j "$jobs" --repeat until-pass:2 || status=1
[ $status -eq 0 ] && echo "all tests passed" || echo "some tests failed" >&2
exit $status
