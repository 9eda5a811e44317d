#!/usr/bin/env bash
# Fuzzes the file check for a bounded time: bash scripts/fuzz.sh [SECONDS]
# (default 60, for each target).  Two targets, one after the other:
#   check_file_fuzz   the check over an in-memory image;
#   file_layer_fuzz   the check through the platform file (each input written
#                     to a file in /dev/shm) against the image, with the Nth
#                     platform read cut.
# Seeds: the fixture builders' modules and the regression files under
# tests/regressions.  The corpora grow in build/fuzz/corpus and
# build/fuzz/corpus-file-layer.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
mkdir -p build/fuzz/artifacts
for target in check_file_fuzz file_layer_fuzz; do
  corpus=build/fuzz/corpus
  [ "$target" = file_layer_fuzz ] && corpus=build/fuzz/corpus-file-layer
  mkdir -p "$corpus"
  build/fuzz/tests/fixtures/write_fixtures "$corpus"
  cp -f tests/regressions/*/* "$corpus"/ 2>/dev/null || true
  echo "fuzz: $target for $seconds s"
  build/fuzz/fuzz/$target -max_total_time="$seconds" -max_len=16384 -timeout=5 -rss_limit_mb=2048 \
    -dict=fuzz/signatures.dict -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 "$corpus"
done
