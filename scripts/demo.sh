#!/usr/bin/env bash
# The main job: builds the native target and shows what the plug-in tells a
# player about itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
host=build/native/stage/bin/modhost
"$host" plugin-info
"$host" about
