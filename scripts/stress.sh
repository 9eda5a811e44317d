#!/usr/bin/env bash
# Builds the native-tsan preset (ThreadSanitizer) whole and runs the stress
# tests under it, and modhost's scan test (its threads share the walk and
# count their own tallies): bash scripts/stress.sh [ROUNDS]
# ROUNDS sets the rounds per thread (STRESS_ROUNDS; the build's default
# otherwise).  A data race fails the run; the report is in the test output.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  export STRESS_ROUNDS=$1
fi
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cmake --preset native-tsan >/dev/null
cmake --build --preset native-tsan --parallel "$jobs"
ctest --preset native-tsan -R '^(stress_test|scan_test)$' --timeout 1800
