#!/usr/bin/env bash
# What modhost writes to a terminal, every byte captured on a pseudo-terminal
# (script(1)), for file names and module texts that hold escape sequences
# (7-bit and 8-bit CSI and OSC, among them a clipboard write), BEL, CR,
# backspace and line feeds: info, error messages, render's progress line
# and play's status line show each of them as a visible stand-in, so that
# no control byte reaches the terminal but the CR and LF modhost writes
# itself, and no text makes a false line.
#   terminal-test.sh MODHOST TERMINAL_FIXTURES [EMULATOR]
# With EMULATOR (the win32 build under Wine): Windows file names hold no
# controls, so the modules keep plain names and the hostile name reaches
# modhost only as an argument; Wine's console writes its own sequences
# (cursor shown and hidden, line erased), which are taken out before the
# check; play is left out (no audio).
set -uo pipefail
modhost=$1 fixtures=$2 emulator=${3:-}
run=()
[ -n "$emulator" ] && run=("$emulator")
command -v script >/dev/null || { echo "skipped: no script(1)"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export LC_ALL=C.UTF-8
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"${run[@]}" "$fixtures" "$dir" || fail "the fixtures were not written"
# A file name that writes the clipboard, clears the screen, sets the window
# title (8-bit OSC), returns, backs up and breaks the line.
hostile=$'\e]52;c;SGk=\a\e[2J\x9b2J\x9d0;x\x9c\r\b\nname'
mkdir "$dir/tree"
if [ -z "$emulator" ]; then
  module="$dir/tree/$hostile"
else
  module="$dir/tree/plain"
fi
cp "$dir/hostile.mod" "$module.mod"
cp "$dir/hostile.it" "$module.it"
printf 'plain text' >"$module.txt"

# capture NAME [ENV=VALUE...] -- ARGS: modhost ARGS on a pseudo-terminal
# (standard input, output and error), its bytes in $dir/NAME.
capture() {
  local name=$1 env=()
  shift
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  # Wide enough that no console wraps a line.
  printf 'stty cols 1000 rows 50\nexec env %s' "$(printf '%q ' "${env[@]}" "${run[@]}" "$modhost" "$@")" >"$dir/$name.sh"
  script -q -e -c "bash $(printf '%q' "$dir/$name.sh")" /dev/null <"${input:-/dev/null}" >"$dir/$name.raw"
  if [ -n "$emulator" ]; then
    LC_ALL=C sed 's/\x1b\[?25[lh]//g; s/\x1b\[K//g' "$dir/$name.raw" >"$dir/$name"
  else
    cp "$dir/$name.raw" "$dir/$name"
  fi
}

shown() { tr -d '\r' <"$dir/$1" | head -c 600; }

# clean NAME [--8bit]: no control byte but CR and LF, no C1 control,
# nothing but UTF-8 (or, with --8bit, a single-byte charset).
clean() {
  "${run[@]}" "$fixtures" --check "$dir/$1" ${2:-} >"$dir/$1.controls" ||
    fail "$1: $(head -3 "$dir/$1.controls" | tr -d '\r' | tr '\n' ' ')on the terminal: $(shown "$1")"
}

# lines WHAT NAME PATTERN COUNT: COUNT lines of the capture match PATTERN.
lines() {
  local got
  got=$(tr -d '\r' <"$dir/$2" | grep -aEc -- "$3")
  [ "$got" -eq "$4" ] || fail "$1: $got lines match /$3/, expected $4: $(shown "$2")"
}

capture info -- info "$module.mod"
clean info
lines "info of a MOD" info '^File: ' 1
lines "info: the title's line feed is shown" info '^Title: T\\x0APlaying time: 9:99$' 1
lines "info: no false line" info '^Playing time: ' 1
grep -aqF '\x1B[2J\x1B]52;c;SGk=\x07' "$dir/info" || fail "info: the instrument name's escapes are not shown: $(shown info)"
grep -aqF '\x9B2J\x9D0;x\x9C' "$dir/info" || fail "info: the 8-bit CSI and OSC (Latin-1) are not shown: $(shown info)"

capture info-it -- info --charset latin1 "$module.it"
clean info-it
lines "info of an IT in Latin-1" info-it '^Title: ' 1
lines "info: the song message's lines" info-it '^line ' 2

# A Latin-1 terminal: there the bytes 0x80-0x9F are the C1 controls.
if [ -z "$emulator" ] && command -v localedef >/dev/null &&
  localedef -i de_DE -f ISO-8859-1 "$dir/de_DE.ISO-8859-1" 2>/dev/null; then
  capture info-latin1 LOCPATH="$dir" LC_ALL=de_DE.ISO-8859-1 -- info "$module.mod"
  clean info-latin1 --8bit
  lines "info on a Latin-1 terminal" info-latin1 '^Title: T\\x0APlaying time: 9:99$' 1
else
  [ -z "$emulator" ] && echo "skipped: info on a Latin-1 terminal (localedef or the locale sources are missing)"
fi

capture not-module -- info "$module.txt"
clean not-module
lines "the error of a file that is no module" not-module ': not a MOD, S3M, XM or IT module$' 1
capture missing -- info "$dir/tree/$hostile.missing"
clean missing
lines "the error of a missing file" missing '^modhost: .*name\.missing: ' 1


capture scan -- scan "$dir/tree"
clean scan
lines "scan: a row a file" scan '(plain|name)\.(mod|it|txt)$' 3
lines "scan: no row split" scan '^name\.' 0

# The collection index (native: the win32 build has none) lists each new
# file on a line of its own.
if [ -z "$emulator" ]; then
  capture index -- index --list --db "$dir/index.sqlite" "$dir/tree"
  clean index
  lines "index: a line a new file" index '^new  .*(plain|name)\.(mod|it|txt)$' 3
  lines "index: no line split" index '^name\.' 0
fi

# One small block a read: the progress line shows many times.
capture render -- render "$module.mod" -o "$dir/out.wav" --frames 64
clean render
grep -aq 'rendering .*name\.mod\|rendering .*plain\.mod' "$dir/render" || fail "render: no progress line: $(shown render)"

if [ -z "$emulator" ]; then
  # q once the status line has shown for a while.
  mkfifo "$dir/keys"
  (
    sleep 1.5
    printf q
    sleep 1
  ) >"$dir/keys" &
  input="$dir/keys" capture play SDL_AUDIODRIVER=dummy -- play "$module.mod"
  wait
  clean play
  grep -aqF 'playing T\x0APlaying time: 9:99' "$dir/play" || fail "play: no status line: $(shown play)"
fi

[ $failures -eq 0 ] || {
  echo "$failures failures" >&2
  exit 1
}
echo "modhost on a terminal: all passed"
