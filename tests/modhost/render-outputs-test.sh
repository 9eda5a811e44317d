#!/usr/bin/env bash
# modhost render never loses a file: a table of cases, each in a folder of
# its own, run with that folder as the working directory (so the win32
# build under Wine takes the same relative names), then every file's bytes
# checked.  After every case no temporary file is left.
#   render-outputs-test.sh MODHOST DEMO_MODULE [EMULATOR]
set -uo pipefail
modhost=$1 demo=$2 emulator=${3:-}
win32=0
[ -n "$emulator" ] && win32=1
host_cmd=($emulator "$modhost")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $case_name: $*" >&2
  failures=$((failures + 1))
}

# The files a case starts from: a module, a file that is none, a WAV file
# of something else, and a text file a link can point to.
cp "$demo" "$root/song.it"
printf 'not a module' >"$root/bad.mod"
printf 'RIFF\4\0\0\0WAVE' >"$root/song.wav"
printf 'keep' >"$root/prev.wav"

# The checks after a case, each one word and its arguments:
#   same FILE ORIGINAL  FILE holds the bytes of $root/ORIGINAL
#   wav FILE            FILE is a whole WAV file (sizes in the header agree)
#   none FILE           nothing has the name FILE
#   link FILE TARGET    FILE is still a symbolic link to TARGET
check() {
  local what=$1 file=$2 size
  case $what in
    same) cmp -s "$file" "$root/$3" || fail "$file does not hold the bytes of $3 ($(head -c 40 "$file" 2>&1 | od -c | head -1))" ;;
    none) [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file exists" ;;
    link) [ -L "$file" ] && [ "$(readlink "$file")" = "$3" ] || fail "$file is no longer a link to $3" ;;
    wav)
      size=$(stat -L -c %s "$file" 2>/dev/null || echo 0)
      [ "$(head -c 4 "$file" 2>/dev/null)" = RIFF ] && [ "$size" -gt 44 ] &&
        [ "$(od -An -tu4 -j 40 -N4 "$file" | tr -d ' ')" -eq $((size - 44)) ] ||
        fail "$file is no whole WAV file ($size bytes)"
      ;;
  esac
}

# run_case NAME SETUP STATUS ARGS CHECKS: SETUP (shell commands) in a fresh
# folder holding copies of the files above, then modhost ARGS from there,
# which must exit with STATUS; CHECKS are ';'-separated checks.
run_case() {
  case_name=$1
  local setup=$2 status=$3 args=$4 checks=$5 dir got c list
  dir=$(mktemp -d "$root/case.XXXXXX")
  cp "$root/song.it" "$root/bad.mod" "$root/song.wav" "$root/prev.wav" "$dir/"
  pushd "$dir" >/dev/null || return
  eval "$setup"
  eval "\"\${host_cmd[@]}\" $args" >"$root/out" 2>"$root/err"
  got=$?
  [ "$got" -eq "$status" ] || fail "exit $got, expected $status: $(tr -d '\r' <"$root/err" | head -c 300)"
  IFS=';' read -r -a list <<<"$checks"
  for c in "${list[@]}"; do eval "check $c"; done
  ls | grep -q '\.partial-' && fail "a temporary file was left: $(ls)"
  popd >/dev/null || return
}

# name | setup | exit status | arguments | checks afterwards
run_case "the output is the input, with --force" "" 2 \
  "render song.it -o song.it --force" "same song.it song.it"
run_case "a WAV file rendered over itself" "" 2 \
  "render song.wav -o song.wav --force" "same song.wav song.wav"
run_case "a WAV file that is no module, into its own folder" "" 1 \
  "render song.wav -o . --force" "same song.wav song.wav; none song.wav.wav"
run_case "a failed render over a file, with --force" "" 1 \
  "render bad.mod -o prev.wav --force" "same prev.wav prev.wav"
run_case "a file that exists, without --force" "" 1 \
  "render song.it -o prev.wav --seconds 1" "same prev.wav prev.wav"
run_case "a render over a file, with --force" "" 0 \
  "render song.it -o prev.wav --force --seconds 1" "wav prev.wav; same song.it song.it"
run_case "a hard link to the input as the output" "ln song.it hard.wav" 2 \
  "render song.it -o hard.wav --force" "same hard.wav song.it; same song.it song.it"
run_case "two inputs of one name into one folder" "mkdir a b out && cp song.it a/x.it && cp song.it b/x.it" 2 \
  "render a/x.it b/x.it -o out --seconds 1" "none out/x.it.wav; none out/x.wav"
run_case "one input twice" "mkdir out" 2 \
  "render song.it song.it -o out --seconds 1" "none out/song.it.wav"
run_case "one name, two formats, into one folder" "mkdir out && cp song.it x.it && cp song.it x.mod" 0 \
  "render x.it x.mod -o out --seconds 1" "wav out/x.it.wav; wav out/x.mod.wav"
run_case "an input among the outputs of a folder" "mkdir out && cp song.it out/x.it && cp song.it out/x.it.wav" 2 \
  "render out/x.it out/x.it.wav -o out --force --seconds 1" "same out/x.it song.it; same out/x.it.wav song.it"
run_case "no -o: NAME.EXT.wav beside the input" "mkdir in && cp song.it in/" 0 \
  "render in/song.it --seconds 1" "wav in/song.it.wav; none in/song.wav"
run_case "no -o, the WAV file there, without --force" "printf keep >song.it.wav" 1 \
  "render song.it --seconds 1" "same song.it.wav prev.wav"
# Names that differ only in case: one file on Windows, two on Linux.  The
# NUL device is written in place, as /dev/null is below.
if [ $win32 -eq 1 ]; then
  run_case "the NUL device as the output" "" 0 "render song.it -o NUL --seconds 1" "same song.it song.it; none NUL"
  run_case "two names of one output, by case" "mkdir a b out && cp song.it a/X.it && cp song.it b/x.IT" 2 \
    "render a/X.it b/x.IT -o out --seconds 1" "none out/X.it.wav"
else
  run_case "two names of two outputs, by case" "mkdir a b out && cp song.it a/X.it && cp song.it b/x.IT" 0 \
    "render a/X.it b/x.IT -o out --seconds 1" "wav out/X.it.wav; wav out/x.IT.wav"
fi
# --force replaces a symbolic link itself; what it points to is never
# written, and a failed render leaves the link as it was.
run_case "a failed render over a symbolic link" "ln -s prev.wav link.wav" 1 \
  "render bad.mod -o link.wav --force" "link link.wav prev.wav; same prev.wav prev.wav"
run_case "a render over a symbolic link" "ln -s prev.wav link.wav" 0 \
  "render song.it -o link.wav --force --seconds 1" "wav link.wav; same prev.wav prev.wav"
run_case "a symbolic link to the input as the output" "ln -s song.it link.wav" 2 \
  "render song.it -o link.wav --force" "link link.wav song.it; same song.it song.it"
# Wine shows a dangling Unix link as no file at all.
[ $win32 -eq 0 ] && run_case "a dangling symbolic link, without --force" "ln -s nowhere.wav link.wav" 1 \
  "render song.it -o link.wav --seconds 1" "link link.wav nowhere.wav; none nowhere.wav"

if [ $win32 -eq 0 ]; then
  # render --json gives a name's bytes where they are no UTF-8, as scan does.
  run_case "a name that is no UTF-8, in JSON" "mkdir out && cp song.it \$'bad\\xff.it'" 0 \
    "render \$'bad\\xff.it' -o out --seconds 1 --json" "wav out/bad$(printf '\xff').it.wav"
  grep -q '"file_bytes":"626164ff2e6974",.*"output_bytes":"6f75742f626164ff2e69742e776176"' "$root/out" ||
    fail "no file_bytes and output_bytes: $(cat "$root/out")"
  # A device is written in place, never replaced.
  run_case "a device as the output" "" 0 "render song.it -o /dev/null --force --seconds 1" "same song.it song.it"
  [ -c /dev/null ] || fail "/dev/null is no longer a device"
  # Ctrl-C over a file that was there: the file stays, what was rendered
  # goes beside it.  One frame a read keeps the render going until then.
  case_name="an interrupted render over a file, with --force"
  dir=$(mktemp -d "$root/case.XXXXXX")
  cp "$root/song.it" "$root/prev.wav" "$dir/"
  pushd "$dir" >/dev/null || exit 1
  "$modhost" render song.it -o prev.wav --force --frames 1 >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 400); do
    partial=$(ls | grep '\.partial-' | head -1)
    [ -n "$partial" ] && [ "$(stat -c %s "$partial" 2>/dev/null || echo 0)" -gt 100000 ] && break
    sleep 0.05
  done
  kill -INT $pid
  wait $pid
  status=$?
  [ $status -eq 130 ] || fail "exit status $status, not 130"
  check same prev.wav prev.wav
  check wav prev.interrupted.wav
  ls | grep -q '\.partial-' && fail "a temporary file was left: $(ls)"
  popd >/dev/null || exit 1
fi

[ $failures -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "modhost render outputs: all passed"
