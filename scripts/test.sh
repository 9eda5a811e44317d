#!/usr/bin/env bash
# Builds both targets and runs all their tests: native, native with
# AddressSanitizer and UndefinedBehaviorSanitizer, and win32 under Wine in a
# private prefix with an Xvfb display of its own.  Installs what it needs.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
failed=()

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" --parallel "$jobs"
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

for preset in native native-sanitize; do
  if build "$preset"; then
    ctest --preset "$preset" || failed+=("$preset")
  else
    failed+=("$preset (build)")
  fi
done

if build win32; then
  start_display || failed+=("win32 (display)")
  mkdir -p "$wine_prefix"
  WINEPREFIX="$wine_prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
  # One Wine server for all the tests, instead of one started per program.
  WINEPREFIX="$wine_prefix" wineserver -p
  ctest --preset win32 || failed+=("win32")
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
  compare_targets || failed+=("cross-target")
fi

# The concurrency stress test under ThreadSanitizer.
bash scripts/stress.sh >build/stress.log 2>&1 || { tail -60 build/stress.log; failed+=("stress (tsan)"); }
grep -E 'tests passed|tests failed' build/stress.log || true

# A bounded fuzz run of the file check (clang, AddressSanitizer, UBSan).
bash scripts/fuzz.sh 60 >build/fuzz-smoke.log 2>&1 || { tail -40 build/fuzz-smoke.log; failed+=("fuzz"); }
grep -E '^(Done|stat::)' build/fuzz-smoke.log || true

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test: all targets passed"
