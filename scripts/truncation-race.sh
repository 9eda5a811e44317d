#!/usr/bin/env bash
# A module file cut by another process while the host opens it:
#   bash scripts/truncation-race.sh [native|win32] [RENDERS] [MODULE]
# A second process shortens the file to a changing size and writes it back
# whole, in a loop, while `modhost render` renders it RENDERS times (300 by
# default; MODULE: examples/demo.it).  Every render must either complete or
# be refused by decOpen (rcOpenFailed); a render that ends any other way (a
# signal, a crash under Wine, no summary) counts as crashed, and any crash
# fails the script.
# Needs the target's build (cmake --build --preset TARGET).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
target=${1:-native}
renders=${2:-300}
module=${3:-examples/demo.it}

case "$target" in
  native) modhost=("$root/build/native/stage/bin/modhost") ;;
  win32) modhost=("$root/cmake/wine-run.sh" "$root/build/win32/stage/bin/modhost.exe") ;;
  *) echo "usage: bash scripts/truncation-race.sh [native|win32] [RENDERS] [MODULE]" >&2; exit 2 ;;
esac
[ -e "${modhost[-1]}" ] || { echo "truncation-race: no $target build (${modhost[-1]})" >&2; exit 2; }
[ -s "$module" ] || { echo "truncation-race: no module at $module" >&2; exit 2; }

work=$(mktemp -d)
cutter=""
stop() {
  [ -n "$cutter" ] && kill "$cutter" 2>/dev/null && wait "$cutter" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT

cp "$module" "$work/whole"
cp "$module" "$work/song"
size=$(wc -c <"$work/whole")
# Cut to a size that walks through the whole file, then restore it.
(
  i=0
  while :; do
    truncate -s $(((i * 7919) % size)) "$work/song"
    cat "$work/whole" >"$work/song"
    i=$((i + 1))
  done
) &
cutter=$!

song="$work/song"
out="$work/out.wav"
if [ "$target" = win32 ]; then
  song="Z:${song//\//\\}"
  out="Z:${out//\//\\}"
fi

# complete: rendered to the end; refused: decOpen failed (rcOpenFailed, 4);
# crashed: no summary, or any other end (a hang past two minutes too).
complete=0 refused=0 crashed=0
for _ in $(seq "$renders"); do
  summary=$(timeout 120 "${modhost[@]}" render "$song" -o "$out" --force --json 2>/dev/null | tr -d '\r')
  status=$?
  if [ "$status" -eq 0 ] && grep -q '"status":"rendered"' <<<"$summary"; then
    complete=$((complete + 1))
  elif [ "$status" -eq 1 ] && grep -q '"rc":4,' <<<"$summary" && grep -q '"frames":0,' <<<"$summary"; then
    refused=$((refused + 1))
  else
    crashed=$((crashed + 1))
  fi
done

echo "$target: $renders renders of $(basename "$module") while the file was cut: $complete complete, $refused refused, $crashed crashed"
[ "$crashed" -eq 0 ]
