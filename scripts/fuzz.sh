#!/usr/bin/env bash
# Fuzzes the file check and the structure reader for a bounded time: bash
# scripts/fuzz.sh [SECONDS] (default 60, for each target).  Three targets,
# one after the other:
#   check_file_fuzz   the check over an in-memory image;
#   file_layer_fuzz   the check through the platform file (each input written
#                     to a file in /dev/shm) against the image, with the Nth
#                     platform read cut;
#   structure_fuzz    the structure reader, the song walk and the lint over an
#                     in-memory image (inputs up to 64 KiB, so that whole
#                     patterns and their samples fit).
# Seeds: the fixture builders' modules, the regression files under
# tests/regressions and the demo module.  The corpora grow in
# build/fuzz/corpus, build/fuzz/corpus-file-layer and
# build/fuzz/corpus-structure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
mkdir -p build/fuzz/artifacts
for target in check_file_fuzz file_layer_fuzz structure_fuzz; do
  corpus=build/fuzz/corpus
  max_len=16384
  [ "$target" = file_layer_fuzz ] && corpus=build/fuzz/corpus-file-layer
  [ "$target" = structure_fuzz ] && corpus=build/fuzz/corpus-structure && max_len=65536
  mkdir -p "$corpus"
  build/fuzz/tests/fixtures/write_fixtures "$corpus"
  cp -f tests/regressions/*/* "$corpus"/ 2>/dev/null || true
  [ "$target" = structure_fuzz ] && cp -f examples/demo.it "$corpus"/
  echo "fuzz: $target for $seconds s"
  build/fuzz/fuzz/$target -max_total_time="$seconds" -max_len=$max_len -timeout=5 -rss_limit_mb=2048 \
    -dict=fuzz/signatures.dict -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 "$corpus"
done
