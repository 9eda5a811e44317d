#!/usr/bin/env bash
# Fuzzes the file check for a bounded time: bash scripts/fuzz.sh [SECONDS]
# (default 60).  Seeds: the fixture builders' modules and the regression
# files under tests/regressions.  The corpus grows in build/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
corpus=build/fuzz/corpus
mkdir -p "$corpus" build/fuzz/artifacts
build/fuzz/tests/fixtures/write_fixtures "$corpus"
cp -f tests/regressions/*/* "$corpus"/ 2>/dev/null || true
build/fuzz/fuzz/check_file_fuzz -max_total_time="$seconds" -max_len=16384 -timeout=5 -rss_limit_mb=2048 \
  -dict=fuzz/signatures.dict -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 "$corpus"
