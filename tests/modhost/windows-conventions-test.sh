#!/usr/bin/env bash
# modhost.exe as a Windows user meets it, under Wine: wildcards in file
# arguments expanded by modhost itself (no shell does it there), in a folder
# named by its long or its short name, a pattern that matches nothing an
# error naming it; and `about` without a display says it cannot show a
# window instead of succeeding unseen.
#   windows-conventions-test.sh MODHOST WRITE_FIXTURES EMULATOR
set -uo pipefail
modhost=$1 write_fixtures=$2 emulator=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir" "$dir".out* "$dir".err*' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect STATUS ARGS...: modhost from $dir exits with STATUS; its output in
# $dir.out and $dir.err, line ends made LF.
expect() {
  local status=$1 got
  shift
  (cd "$dir" && "$emulator" "$modhost" "$@") >"$dir.out.raw" 2>"$dir.err.raw"
  got=$?
  tr -d '\r' <"$dir.out.raw" >"$dir.out"
  tr -d '\r' <"$dir.err.raw" >"$dir.err"
  [ "$got" -eq "$status" ] || fail "modhost $*: exit $got, expected $status: $(head -c 300 "$dir.err")"
}
# files ARGS...: the "File:" lines of `modhost info --no-length ARGS`.
files() {
  expect 0 info --no-length "$@"
  sed -n 's/^File: *//p' "$dir.out" | tr '\n' ' '
}

"$emulator" "$write_fixtures" "$dir" >/dev/null
mkdir "$dir/Long Folder Name"
cp "$dir/seed.mod" "$dir/Long Folder Name/b.mod"
cp "$dir/seed.mod" "$dir/Long Folder Name/A.mod"
cp "$dir/seed.xm" "$dir/Long Folder Name/c.xm"
short=$(cd "$dir" && "$emulator" cmd /c 'dir /x' 2>/dev/null | tr -d '\r' | awk '/ Long Folder Name$/ {print $(NF - 3)}')

# name | arguments | the files info describes, in order
while IFS='|' read -r name args want; do
  eval "set -- $args"
  got=$(files "$@")
  [ "$got" = "$want" ] || fail "$name: info $args described '$got', expected '$want'"
done <<EOF2
star, sorted without regard to case|'Long Folder Name\\*.mod'|Long Folder Name\\A.mod Long Folder Name\\b.mod 
question mark|'Long Folder Name\\?.xm'|Long Folder Name\\c.xm 
forward slashes|'Long Folder Name/*.xm'|Long Folder Name/c.xm 
the folder by its short name|'$short\\?.mod'|$short\\A.mod $short\\b.mod 
a pattern beside a plain name|seed.xm 'Long Folder Name\\c.*'|seed.xm Long Folder Name\\c.xm 
EOF2
[ -n "$short" ] || fail "no short name of 'Long Folder Name' from dir /x"

# Nothing matches: an error naming the pattern, and the command does not run.
expect 4 info --no-length seed.xm '*.nothing'
[ "$(cat "$dir.err")" = 'modhost: *.nothing: no file matches this pattern' ] || fail "no match: $(cat "$dir.err")"
[ -s "$dir.out" ] && fail "info ran although a pattern matched nothing: $(cat "$dir.out")"
# Every command that takes files; an option's value is never a pattern.
mkdir "$dir/out"
expect 0 render 'Long Folder Name\*.mod' -o out --seconds 1
[ -s "$dir/out/A.mod.wav" ] && [ -s "$dir/out/b.mod.wav" ] || fail "render of a pattern: $(ls "$dir/out")"
expect 1 render seed.xm -o 'out\*.wav'
grep -qF 'cannot create the WAV file out\*.wav' "$dir.err" || fail "the value of -o taken for a pattern: $(cat "$dir.err")"
expect 0 scan --json 'Long*'
grep -q 'c\.xm' "$dir.out" || fail "scan of a pattern: $(cat "$dir.out")"
expect 0 check 'Long Folder Name\c.?m'

# No display: about cannot show its box, and says so.
env -u DISPLAY "$emulator" "$modhost" about >"$dir.out" 2>"$dir.err"
status=$?
[ $status -eq 3 ] && grep -q 'cannot show the About box' "$dir.err" ||
  fail "about without a display: exit $status, $(tr -d '\r' <"$dir.err")"

[ $failures -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "modhost Windows conventions: all passed"
