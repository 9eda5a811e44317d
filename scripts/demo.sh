#!/usr/bin/env bash
# The main job: builds the native target, shows what the plug-in tells a
# player about itself and about the demo module, renders the demo module
# through the plug-in to a WAV file, and plays it where there is an audio
# device.  Safe to run twice: it rebuilds what changed and overwrites the WAV.
# The build shows one line and its progress; its output goes to
# build/demo-build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
mkdir -p build
log=build/demo-build.log
: >"$log"
build_native() {
  cmake --preset native && cmake --build --preset native --parallel "${JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
run_step "demo: installing what the build needs" "$log" bash scripts/install-deps.sh
run_step "demo: building the plug-in, the engine and modhost" "$log" build_native
echo
host=build/native/stage/bin/modhost
demo=examples/demo.it
wav=build/native/demo.wav

"$host" plugin-info
"$host" about
echo
"$host" info "$demo" || echo "(the plug-in could not describe $demo)"
echo
echo "Rendering $demo to $wav:"
"$host" render "$demo" -o "$wav" --force --json
echo
status=0
"$host" play "$demo" || status=$?
case $status in
  0) ;;
  3) echo "No audio output here: rendered only ($wav)." ;;
  130) echo "Playback stopped." ;;
  *) exit "$status" ;;
esac
