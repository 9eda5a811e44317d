#!/usr/bin/env bash
# Builds both targets and runs all their tests: native, native with
# AddressSanitizer and UndefinedBehaviorSanitizer, and win32 under Wine in a
# private prefix with an Xvfb display of its own.  Installs what it needs.
# Shows one line per stage and the test results; the whole output of every
# stage goes to build/test.log.  JOBS sets the build's parallel jobs (the
# number of cores otherwise).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/progress.sh

mkdir -p build
log="$root/build/test.log"
: >"$log"
echo "test: the full output goes to $log"

# A whole run leaves about 5 GB under build/ (four build trees, the Wine
# prefix, the real modules, the packages) and needs more while the release
# trees are built; a disk that fills up midway fails tests in ways that do
# not say why, so a short disk is named first.
free_gb=$(df -Pk "$root/build" | awk 'NR == 2 { print int($4 / 1048576) }')
if [ "${free_gb:-0}" -lt 8 ]; then
  echo "test: only ${free_gb:-0} GB free on the disk of build/; a whole run needs about 8 GB" >&2
fi

run_step "test: installing what the build needs" "$log" bash scripts/install-deps.sh || exit 1

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
failed=()

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" --parallel "$jobs"
}

# test_preset PRESET: builds it and runs its tests, a line for each.
test_preset() {
  local preset=$1
  if ! run_step "test: $preset: build" "$log" build "$preset"; then
    failed+=("$preset (build)")
    return 1
  fi
  run_step "test: $preset: tests" "$log" ctest --preset "$preset" || failed+=("$preset")
  step_results "$log"
}

# A free display number, and the server started on it; stopped on exit.
xvfb_pid=""
start_display() {
  local n
  for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
  done
  echo "test: could not start Xvfb" >&2
  return 1
}

wine_prefix="$root/build/win32/wineprefix"
stop_services() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  WINEPREFIX="$wine_prefix" wineserver -k 2>/dev/null
  return 0
}
trap stop_services EXIT

test_preset native
test_preset native-sanitize

# The Wine prefix (a crash there fails its test at once), one Wine server for
# all the tests instead of one started per program, and the tests.
win32_tests() {
  bash cmake/wine-prefix.sh "$wine_prefix"
  WINEPREFIX="$wine_prefix" wineserver -p
  ctest --preset win32
}
if run_step "test: win32: build" "$log" build win32; then
  start_display || failed+=("win32 (display)")
  run_step "test: win32: tests under Wine" "$log" win32_tests || failed+=("win32")
  step_results "$log"
else
  failed+=("win32 (build)")
fi

# Both targets must give the host the same bytes for the same files.
compare_targets() {
  local dir="$root/build/cross-target" f native win differ=0
  rm -rf "$dir" && mkdir -p "$dir"
  build/native/tests/fixtures/write_fixtures "$dir" || return 1
  cp examples/*.it "$dir"/ 2>/dev/null
  printf 'not a module at all' >"$dir/plain.txt"
  for f in "$dir"/*; do
    native=$(build/native/stage/bin/modhost check "$f")
    win=$(cmake/wine-run.sh "$root/build/win32/stage/bin/modhost.exe" check "Z:${f//\//\\}" | tr -d '\r')
    [ "$native" = "$win" ] || { echo "test: the targets differ on $f" >&2; differ=1; }
  done
  native=$(build/native/stage/bin/modhost plugin-info --json)
  win=$(cmake/wine-run.sh "$root/build/win32/stage/bin/modhost.exe" plugin-info --json | tr -d '\r')
  [ "$native" = "$win" ] || { echo "test: the targets differ on plugin-info" >&2; differ=1; }
  local checked
  checked=$(ls "$dir" | wc -l)
  # The same music: the demo rendered through each target's plug-in, byte for byte.
  build/native/stage/bin/modhost render examples/demo.it -o "$dir/native.wav" >/dev/null &&
    cmake/wine-run.sh "$root/build/win32/stage/bin/modhost.exe" render "Z:${root//\//\\}\\examples\\demo.it" \
      -o "Z:${dir//\//\\}\\win32.wav" >/dev/null &&
    cmp -s "$dir/native.wav" "$dir/win32.wav" || { echo "test: the targets render the demo differently" >&2; differ=1; }
  [ $differ -eq 0 ] && echo "test: modhost check, plugin-info and render agree on both targets ($checked files)"
  return $differ
}
if [ -x build/native/stage/bin/modhost ] && [ -f build/win32/stage/bin/modhost.exe ]; then
  run_step "test: both targets give the same bytes" "$log" compare_targets || failed+=("cross-target")
fi

# The release packages of both targets: what they hold (lintian on the
# .deb), and the plug-in used through the unpacked files as a player would,
# playing the demo to the same bytes as the build tree's plug-in; the .deb
# also installed with dpkg (as root) and removed again.
check_packages() {
  local version t
  version=$(sed -n 's/^project(moddecoder VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  build/native/stage/bin/modhost render examples/demo.it -o build/packages-reference.wav --force >/dev/null || return 1
  for t in win32 native; do
    cmake --build --preset "$t" --target package || return 1
    bash tests/package/check-packages.sh "$t" "build/$t" "$version" || return 1
    WINEPREFIX="$wine_prefix" bash tests/package/installed-layout.sh "$t" "build/$t/packages" "$version" \
      examples/demo.it build/packages-reference.wav || return 1
  done
  bash tests/package/installed-layout.sh deb build/native/packages "$version" examples/demo.it \
    build/packages-reference.wav
}
if [ -x build/native/stage/bin/modhost ] && [ -f build/win32/stage/bin/modhost.exe ]; then
  run_step "test: release packages, and the plug-in played from them" "$log" check_packages || failed+=("packages")
  grep -E '^(installed deb layout|packages of)' "$log" | tail -3 | sed 's/^/  /'
fi

# The release build from a clean tree of the last commit, twice in two
# folders, compared file by file (each file's SHA-256 is in the log).
run_step "test: release build twice from clean trees, compared" "$log" \
  env RELEASE_JOBS="$jobs" bash scripts/release.sh --check-reproducible || failed+=("release (reproducible)")
grep '^release: ' "$log" | tail -1 | sed 's/^/  /'

# The ThreadSanitizer preset built whole (every preset is, so that none rots
# unseen), then the concurrency stress test under it.
if run_step "test: native-tsan: build" "$log" build native-tsan; then
  run_step "test: stress test under ThreadSanitizer" "$log" bash scripts/stress.sh || failed+=("stress (tsan)")
  step_results "$log"
else
  failed+=("native-tsan (build)")
fi

# A bounded fuzz run of each target: the check over a memory image, the
# check through the platform file against it, and the structure reader with
# the song walk and the lint (clang, AddressSanitizer, UBSan).
run_step "test: fuzzing the file check and the structure reader for 3 x 45 s" "$log" bash scripts/fuzz.sh 45 ||
  failed+=("fuzz")

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]} (the output is in $log)" >&2
  exit 1
fi
echo "test: all targets passed"
