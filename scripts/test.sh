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
# waiting on its page. Their report follows the builds', and is printed whatever fails meanwhile.
status=0
native_report=$(mktemp)
setsid ctest --preset native-asan -j "$jobs" >"$native_report" 2>&1 &
native_tests=$!

# Waits for the native tests and prints their report.
report_native_tests() {
  wait "$native_tests" || status=1
  native_tests=
  cat "$native_report"
}
# Any other way out (Ctrl+C, an error here) ends the native tests too (their process group) and
# prints what they reported until then.
end_native_tests() {
  if [ -n "$native_tests" ]; then
    kill -- "-$native_tests" 2>/dev/null || true
    echo "the native tests were stopped; their report until then:" >&2
    cat "$native_report"
  fi
  rm -f "$native_report"
}
trap end_native_tests EXIT

# A build that fails is reported by the build; the native tests still finish and report.
windows_built=true
{ cmake --preset win64 >/dev/null && cmake --build --preset win64 -j "$jobs"; } ||
  { windows_built=false; status=1; }
{ cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" --target engine_bench; } ||
  status=1

report_native_tests
if $windows_built; then
  # A Wine process now and then fails to start under heavy parallel load; such a test gets one more run.
  ctest --preset win64 -j "$jobs" --repeat until-pass:2 || status=1
else
  echo "the Windows build failed: its tests were not run" >&2
fi
[ $status -eq 0 ] && echo "all tests passed" || echo "some tests failed" >&2
exit $status
