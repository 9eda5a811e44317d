#!/usr/bin/env bash
# Uses the plug-in as a player would, through the unpacked packages only.
#   installed-layout.sh win32 PACKAGES_DIR VERSION MODULE [REFERENCE.wav]
#   installed-layout.sh native PACKAGES_DIR VERSION MODULE [REFERENCE.wav]
# win32: the plug-in's zip is unpacked into a fresh player's folder, and the
# host program with the player's hostcore.dll (from the tools zip) goes into
# a program folder of its own beside plugins/; under Wine (WINEPREFIX and
# DISPLAY as the test command sets them) the host reports the plug-in's name
# and extensions, describes MODULE and plays it to the end.  native: the same
# from the unpacked tarball.  With REFERENCE, the whole stream must be those
# bytes.
set -uo pipefail
target=$1 packages=$(cd "$2" && pwd) version=$3 module=$(realpath "$4") reference=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }
player=$(mktemp -d)
trap 'rm -rf "$player"' EXIT

if [ "$target" = win32 ]; then
  mkdir -p "$player/Player/Program"
  (cd "$player/Player" && unzip -q "$packages/moddecoder-$version-win32.zip") || { fail "cannot unpack the zip"; exit 1; }
  (cd "$player" && unzip -q "$packages/moddecoder-$version-win32-tools.zip" bin/modhost.exe bin/hostcore.dll &&
    mv bin/modhost.exe bin/hostcore.dll Player/Program/) || { fail "cannot unpack the tools zip"; exit 1; }
  winpath() { echo "Z:${1//\//\\}"; }
  # Run from the player's folder, so that Wine's search path holds nothing
  # of the build tree; the prefix is the test command's.
  export WINEPREFIX_OVERRIDE=${WINEPREFIX:?"the Wine prefix of the test command"}
  host() { (cd "$player" && "$here/../../cmake/wine-run.sh" "$player/Player/Program/modhost.exe" "$@") | tr -d '\r'; }
  wav="$player/stream.wav"
  module_arg=$(winpath "$module") wav_arg=$(winpath "$wav")
else
  mkdir -p "$player/opt/moddecoder"
  tar -xzf "$packages/moddecoder-$version-linux-x86_64.tar.gz" -C "$player/opt/moddecoder" || { fail "cannot unpack the tarball"; exit 1; }
  host() { env -u LD_LIBRARY_PATH "$player/opt/moddecoder/bin/modhost" "$@"; }
  wav="$player/stream.wav"
  module_arg=$module wav_arg=$wav
fi

info=$(host plugin-info --json) || fail "plugin-info failed"
grep -q '"name":"MOD/S3M/XM/IT decoder"' <<<"$info" || fail "plugin-info gives another name: $info"
grep -q '"extensions":".mod,.nst,.stm,.s3m,.xm,.it"' <<<"$info" || fail "plugin-info gives other extensions: $info"

check=$(host check "$module_arg") || fail "the file check refused $module"
grep -q '"typename":"[^"]' <<<"$check" || fail "no type name for $module: ${check:0:200}"
grep -q '"info":"\\u0001' <<<"$check" || fail "no description of $module: ${check:0:200}"

render=$(host render "$module_arg" -o "$wav_arg" --json) || fail "render failed: $render"
# The stream ran to the decoder's end status (100), uncut.
grep -q '"status":"rendered","rc":100' <<<"$render" && grep -q '"cut":false' <<<"$render" ||
  fail "the stream did not play to its end: $render"
if [ -n "$reference" ]; then
  cmp -s "$wav" "$reference" || fail "the installed plug-in plays other bytes than $reference"
fi
[ $status -eq 0 ] &&
  echo "installed $target layout: the plug-in names itself, describes $(basename "$module") and plays it to the end ($(stat -c %s "$wav") bytes)"
exit $status
