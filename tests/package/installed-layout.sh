#!/usr/bin/env bash
# Uses the plug-in as a player would, through the unpacked packages only.
#   installed-layout.sh win32 PACKAGES_DIR VERSION MODULE [REFERENCE.wav]
#   installed-layout.sh native PACKAGES_DIR VERSION MODULE [REFERENCE.wav]
#   installed-layout.sh deb PACKAGES_DIR VERSION MODULE [REFERENCE.wav]
# win32: the plug-in's zip is unpacked into a fresh player's folder, and the
# host program with the player's hostcore.dll (from the tools zip) goes into
# a program folder of its own beside plugins/; under Wine (WINEPREFIX and
# DISPLAY as the test command sets them) the host reports the plug-in's name
# and extensions, describes MODULE and plays it to the end.  native: the same
# from the unpacked tarball.  deb: the same through /usr/bin/modhost after
# `dpkg -i` of the .deb (as root; skipped otherwise), and `modhost info`,
# `man modhost` and the bash completion work; then `dpkg -r` leaves none of
# its files or folders behind, and `dpkg --purge` leaves no trace in dpkg.  With REFERENCE, the whole stream
# must be those bytes.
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
elif [ "$target" = deb ]; then
  deb="$packages/moddecoder_${version}_amd64.deb"
  if [ "$(id -u)" -ne 0 ]; then
    echo "installed deb layout: SKIPPED: installing $(basename "$deb") with dpkg needs root"
    exit 0
  fi
  if dpkg-query -W -f='${Status}' moddecoder 2>/dev/null | grep -q installed; then
    echo "FAIL: moddecoder is installed on this machine already; this test installs and purges it, so remove it first"
    exit 1
  fi
  # The whole install and purge under one lock, so that two runs on one
  # machine take turns.
  exec 9>/tmp/moddecoder-package-test.lock
  flock 9
  trap 'dpkg --purge moddecoder >/dev/null 2>&1; rm -rf "$player"' EXIT
  dpkg -i "$deb" >"$player/dpkg.log" 2>&1 || { cat "$player/dpkg.log"; fail "dpkg -i $(basename "$deb") failed"; exit 1; }
  host() { env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin modhost "$@"; }
  [ "$(command -v modhost)" = /usr/bin/modhost ] || fail "modhost is not on PATH as /usr/bin/modhost: $(command -v modhost)"
  wav="$player/stream.wav"
  module_arg=$module wav_arg=$wav
  described=$(host info "$module") || fail "modhost info $module failed"
  grep -q '^Type: ' <<<"$described" || fail "modhost info gives no type: ${described:0:200}"
  MANPAGER=cat MANWIDTH=80 man modhost 2>&1 | grep -q '^COMMANDS' || fail "man modhost shows no page with its commands"
  # Completion as bash-completion loads it on the first Tab after modhost.
  completed=$(bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion modhost &&
    for line in "modhost inf" "modhost info --no-l"; do
      read -ra COMP_WORDS <<<"$line"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
      COMPREPLY=(); _modhost modhost "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"; echo "${COMPREPLY[*]}"
    done' 2>&1)
  [ "$completed" = $'info\n--no-length' ] || fail "bash completion gives \"$completed\", not info and --no-length"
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
if [ "$target" = deb ]; then
  installed=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^/$')
  dpkg -r moddecoder >"$player/dpkg.log" 2>&1 || { cat "$player/dpkg.log"; fail "dpkg -r moddecoder failed"; }
  # Left behind: any file of the package, or a folder of it that no other
  # package owns.
  while read -r path; do
    if [ -L "$path" ] || [ -f "$path" ]; then
      fail "dpkg --purge left $path behind"
    elif [ -d "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1; then
      fail "dpkg --purge left the folder $path behind"
    fi
  done <<<"$installed"
  dpkg --purge moddecoder >"$player/dpkg.log" 2>&1 || { cat "$player/dpkg.log"; fail "dpkg --purge moddecoder failed"; }
  dpkg-query -W moddecoder >/dev/null 2>&1 && fail "dpkg still knows moddecoder after the purge"
fi
[ $status -eq 0 ] &&
  echo "installed $target layout: the plug-in names itself, describes $(basename "$module") and plays it to the end ($(stat -c %s "$wav") bytes)"
exit $status
