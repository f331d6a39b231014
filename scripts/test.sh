#!/usr/bin/env bash
# Builds both configurations and runs every test: the native build under
# AddressSanitizer + UndefinedBehaviorSanitizer, the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

jobs=$(nproc)
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"

status=0
ctest --preset native-asan -j "$jobs" || status=1
# A Wine process now and then fails to start under heavy parallel load; such a test gets one more run.
ctest --preset win64 -j "$jobs" --repeat until-pass:2 || status=1
[ $status -eq 0 ] && echo "all tests passed" || echo "some tests failed" >&2
exit $status
