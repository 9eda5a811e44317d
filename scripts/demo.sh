#!/usr/bin/env bash
# The main job: builds the native target, shows what the plug-in tells a
# player about itself and about the demo module, renders the demo module
# through the plug-in to a WAV file, and plays it where there is an audio
# device.  Safe to run twice: it rebuilds what changed and overwrites the WAV.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
host=build/native/stage/bin/modhost
demo=examples/demo.it
wav=build/native/demo.wav

"$host" plugin-info
"$host" about
echo
"$host" info "$demo" || echo "(the plug-in could not describe $demo)"
echo
echo "Rendering $demo to $wav:"
"$host" render "$demo" -o "$wav" --json
echo
status=0
"$host" play "$demo" || status=$?
case $status in
  0) ;;
  3) echo "No audio output here: rendered only ($wav)." ;;
  130) echo "Playback stopped." ;;
  *) exit "$status" ;;
esac
