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
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target engine_bench

status=0
ctest --preset native-asan -j "$jobs" || status=1
# A Wine process now and then fails to start under heavy parallel load; such a test gets one more run.
ctest --preset win64 -j "$jobs" --repeat until-pass:2 || status=1
[ $status -eq 0 ] && echo "all tests passed" || echo "some tests failed" >&2
exit $status
