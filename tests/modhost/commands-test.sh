#!/usr/bin/env bash
# modhost as a user meets it, over the staged plug-in: the command line and
# exit codes, errors in the system's words, JSON lines parsed back, file
# names and module texts in UTF-8, the plug-in's German texts under a German
# locale, render's options and the WAV left by Ctrl-C, and play's keys on a
# terminal (tmux, SDL's dummy audio driver).
#   commands-test.sh MODHOST WRITE_FIXTURES JSON_LINES DEMO_MODULE [EMULATOR]
# With EMULATOR (the win32 build under Wine) every program runs through it,
# text lines end in CR LF, text goes out in the ANSI code page, and what
# has no Windows form (FIFOs, devices, POSIX locales, signals, audio) is
# left out.
set -uo pipefail
modhost=$1 write_fixtures=$2 json_lines=$3 demo=$4 emulator=${5:-}
if [ -n "$emulator" ]; then
  win32=1 host_cmd=("$emulator" "$modhost") json=("$emulator" "$json_lines") fixtures=("$emulator" "$write_fixtures")
else
  win32=0 host_cmd=("$modhost") json=("$json_lines") fixtures=("$write_fixtures")
fi
text() { tr -d '\r'; }
jl() { "${json[@]}" "$@" | text; }
dir=$(mktemp -d)
tmux_socket="modhost-test-$$"
trap 'tmux -L "$tmux_socket" kill-server 2>/dev/null; rm -rf "$dir"' EXIT
export LC_ALL=C.UTF-8
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect STATUS STREAM PATTERN -- ARGS: the exit status, and PATTERN (an
# extended regular expression) found in the stream (out, err, or - for none).
expect() {
  local status=$1 stream=$2 pattern=$3
  shift 4
  "${host_cmd[@]}" "$@" >"$dir/out.raw" 2>"$dir/err.raw"
  local got=$?
  text <"$dir/out.raw" >"$dir/out"
  text <"$dir/err.raw" >"$dir/err"
  [ "$got" -eq "$status" ] || fail "modhost $*: exit $got, expected $status; $(head -c 300 "$dir/err")"
  if [ "$stream" != - ] && ! grep -Eq -- "$pattern" "$dir/$stream"; then
    fail "modhost $*: no /$pattern/ in standard $stream: $(head -c 300 "$dir/$stream")"
  fi
}

# --- the command line -------------------------------------------------------
mkdir -p "$dir/tree/deeper"
"${fixtures[@]}" "$dir/tree/deeper" >/dev/null
printf 'plain text' >"$dir/tree/readme.txt"
if [ $win32 -eq 0 ]; then
  mkfifo "$dir/tree/waiting.mod"
  ln -s /dev/zero "$dir/tree/endless.xm"
fi
xm="$dir/tree/deeper/seed.xm"

expect 0 out '^Usage: modhost' -- --help
expect 0 out '^Usage: modhost' -- -h
expect 0 out '130 +interrupted' -- --help
expect 0 out '^Usage: modhost info' -- info --help
expect 0 out '--seconds' -- render --help
expect 0 out '^modhost [0-9]+\.[0-9]+' -- --version
expect 2 err '^modhost: unknown command: bogus' -- bogus
expect 2 err 'bogus' -- info --bogus "$xm"
expect 2 err 'FILE' -- info
expect 2 err 'frames' -- render "$xm" -o "$dir/x.wav" --frames 0
expect 2 err 'threads' -- scan --threads zero "$dir/tree"
expect 2 err 'charset' -- info --charset klingon "$xm"
for command in info check render play; do
  case $command in render) extra=(-o "$dir/x.wav") ;; *) extra=() ;; esac
  expect 4 err ': No such file or directory$' -- "$command" "$dir/missing.mod" "${extra[@]}"
  expect 4 err ': Is a directory$' -- "$command" "$dir/tree" "${extra[@]}"
  [ $win32 -eq 0 ] && expect 4 err ': not a regular file$' -- "$command" "$dir/tree/waiting.mod" "${extra[@]}"
done
[ $win32 -eq 0 ] && expect 4 err '/dev/null: not a regular file$' -- info /dev/null
expect 1 err 'readme.txt: not a MOD, S3M, XM or IT module$' -- info "$dir/tree/readme.txt"
expect 1 err 'readme.txt: not a MOD, S3M, XM or IT module \(status 9\)$' -- info --verbose "$dir/tree/readme.txt"
expect 1 err 'readme.txt: the engine could not load it$' -- render "$dir/tree/readme.txt" -o "$dir/x.wav"
[ "$(wc -l <"$dir/err")" -eq 1 ] || fail "one error, one line: $(cat "$dir/err")"
expect 4 err 'missing-folder: No such file or directory' -- scan "$dir/missing-folder"
[ -s "$dir/out" ] && fail "scan of a missing folder wrote to standard output: $(head -c 300 "$dir/out")"
expect 0 out '^Playing time: 0:[0-9][0-9]$' -- info "$xm"
"${host_cmd[@]}" info --no-length "$xm" | grep -q 'Playing time' && fail "info --no-length shows a playing time"

# --- info --json: the values the text shows, parsed back --------------------
# info_json FILE FIELDS EXPECTED: the fields of the file's object, tab-separated.
info_json() {
  local got
  "${host_cmd[@]}" info --json "$1" >"$dir/info.json" 2>/dev/null
  got=$(jl $2 <"$dir/info.json") || fail "info --json $1 wrote a line that is no JSON"
  [ "$got" = "$3" ] || fail "info --json $(basename "$1") $2: $got, expected $3"
}
d="$dir/tree/deeper"
info_json "$d/seed.mod" "format title charset channels patterns orders instruments length_ms playing_time" \
  "MOD	mod title	latin1	4	3	3	31	23040	0:23"
# The playing time from the song's walk (3 patterns of 64 rows, 6 ticks of
# 20 ms), or from the engine, which gives whole seconds.
info_json "$d/seed.mod" "length_source song_length_ms song_end subsongs" \
  $'song structure\t23040\tend-of-orders\t[{"first_order":0,"length_ms":23040}]'
"${host_cmd[@]}" info --json --engine-length "$d/seed.mod" | jl length_ms length_source | grep -qx $'23000\tengine' ||
  fail "info --engine-length: not the engine's playing time"
expect 0 out '^Ending: end marker at order 6$' -- info "$demo"
expect 0 out '^Subsongs: 1$' -- info "$demo"
info_json "$d/seed.mod" "instrument_names" '["kick","snare","hat","","","","","","","","","","","","","","","","","","","","","","","","","","","",""]'
info_json "$d/seed.s3m" "format created_with file_type samples_signed master_volume initial_speed instrument_names flags" \
  'S3M	3.20	Module	false	48	6	["lead","bass"]	["ST2 Vibrato: Off","ST2 Tempo: Off","Linear Slides","Vol 0 Mix Opt: On","Amiga Limits: Off","Filter/SFX: Off","Stereo"]'
info_json "$xm" "format tracker version initial_bpm initial_tempo instrument_names sample_names errors" \
  'XM	FastTracker v2.00	260	125	6	["piano","empty"]	["piano c4","piano c5"]	[]'
info_json "$d/seed.it" "samples created_with compatible_with global_volume channel_separation message sample_names flags" \
  $'2\t2.14\t2.00\t128\t128\ta song\nmessage\t["strings c5","pad"]\t["Stereo","Vol 0 Mix Opt: Off","Use Instruments","Linear Slides","New IT Effects"]'
info_json "$d/cut-seed.xm" "errors" '["Unexpected EOF"]'
info_json "$dir/tree/readme.txt" "rc problem length_ms" $'9\tnot a MOD, S3M, XM or IT module\t-'
# The text itself beside the values, exactly as info shows it (less the
# lines info adds around it).
"${host_cmd[@]}" info --json "$demo" | jl info >"$dir/info.json-text"
"${host_cmd[@]}" info "$demo" | text | sed -n '5,/^Playing time:/p' | head -n -1 >"$dir/info.text"
cmp -s "$dir/info.json-text" "$dir/info.text" ||
  fail "info --json: the information text differs from info's: $(diff "$dir/info.json-text" "$dir/info.text" | head -5)"

# --- lint: the structural faults, without the engine ------------------------
mkdir -p "$dir/lint"
cp "$demo" "$dir/lint/intact.it"
expect 0 out '^files: 1, modules: 1, modules with findings: 0$' -- lint "$dir/lint"
head -c -100 "$demo" >"$dir/lint/cut.it"
expect 1 out '^error sample-truncated .*cut\.it: sample [0-9]+, offset 0x[0-9A-F]+: Sample [0-9]+.s data is cut short: 100 of' \
  -- lint "$dir/lint"
# (Exit status 1: a finding was made.)
"${host_cmd[@]}" lint --json "$dir/lint" >"$dir/lint.json"
jl file code severity <"$dir/lint.json" >"$dir/lint.fields" || fail "lint --json wrote a line that is no JSON"
grep -q $'cut\.it\tsample-truncated\terror$' "$dir/lint.fields" || fail "lint --json: $(head -3 "$dir/lint.fields")"
tail -1 "$dir/lint.json" | jl summary.modules summary.files_with_findings | grep -qx $'2\t1' ||
  fail "lint --json: the last line is not the summary: $(tail -1 "$dir/lint.json")"
expect 0 - '' -- lint --level error "$dir/lint/intact.it"
expect 2 err 'level' -- lint --level loud "$dir/lint"
expect 0 out 'sample-truncated +a sample.s data runs past the end' -- lint --help

# --- the collection index (Linux build) and samples (both) ------------------
if [ $win32 -eq 1 ]; then
  for command in index search dupes; do
    expect 5 err 'this build has no collection index' -- $command --db "$dir/index.sqlite" "$dir/tree"
  done
else
  expect 0 out '^new: [1-9]' -- index --db "$dir/index.sqlite" "$dir/tree"
  expect 0 out '^new: 0, changed: 0, moved: 0, gone: 0$' -- index --db "$dir/index.sqlite" "$dir/tree"
  expect 0 out '^modules: [1-9]' -- index --status --db "$dir/index.sqlite"
  expect 0 out '^title +XM .*seed\.xm$' -- search --db "$dir/index.sqlite" --type xm xm title
  "${host_cmd[@]}" search --json --db "$dir/index.sqlite" title | jl field >"$dir/fields" || fail "search --json: no JSON lines"
  grep -qx title "$dir/fields" || fail "search --json: no title field: $(head -3 "$dir/fields")"
  expect 5 err 'no index there yet' -- search --db "$dir/nowhere.sqlite" title
  expect 2 err 'index: name the folders' -- index --db "$dir/index.sqlite"
fi
expect 0 out 'samples? written' -- samples "$demo" -o "$dir/samples"
expect 1 err 'the file exists; --force overwrites it' -- samples "$demo" -o "$dir/samples"
expect 0 out 'samples? written' -- samples "$demo" -o "$dir/samples" --force
expect 1 err 'not a MOD, S3M, XM or IT module' -- samples "$dir/tree/readme.txt" -o "$dir/samples"

# --- scan --json: JSON lines, names and texts in UTF-8 ----------------------
cp "$xm" "$dir/tree/d$(printf '\xc3\xad')r.xm"
cp "$xm" "$dir/tree/$(printf '\xe6\x97\xa5\xe6\x9c\xac').xm"  # no form in a Western code page
[ $win32 -eq 0 ] && cp "$xm" "$dir/tree/bad$(printf '\xff').xm"
if [ $win32 -eq 0 ]; then
  "$modhost" info --json --no-length "$dir/tree/bad$(printf '\xff').xm" | jl file file_bytes |
    grep -q "/bad$(printf '\xef\xbf\xbd').xm	.*626164ff2e786d$" || fail "info --json: a name that is no UTF-8"
fi
# An XM written by a Windows tracker, its title in Windows-1252.
windows_xm="$dir/tree/windows.xm"
cp "$xm" "$windows_xm"
printf 'Beno\xeet\0\0\0\0\0\0\0\0\0\0\0\0\0\0' | dd of="$windows_xm" bs=1 seek=17 conv=notrunc status=none
printf 'Windows Tracker 1.0 ' | dd of="$windows_xm" bs=1 seek=38 conv=notrunc status=none
modules=$(($(ls "$dir/tree/deeper" | wc -l) + 4 - win32))
timeout 60 "${host_cmd[@]}" scan --json --length "$dir/tree" 2>"$dir/scan.err" | text >"$dir/scan.json" ||
  fail "scan --json: exit $?"
jl file status length_ms <"$dir/scan.json" >"$dir/scan.fields" || fail "scan --json wrote a line that is no JSON"
[ "$(wc -l <"$dir/scan.json")" -eq $((modules + 2)) ] || fail "scan --json: $(wc -l <"$dir/scan.json") lines for $modules modules, readme.txt and the summary"
tail -1 "$dir/scan.json" | jl summary.files summary.refused | grep -qx "$((modules + 1))	1" ||
  fail "scan --json: the last line is not the summary: $(tail -1 "$dir/scan.json")"
head -n -1 "$dir/scan.json" | jl summary | grep -qv '^-$' && fail "scan --json: a summary before the end"
for name in "d$(printf '\xc3\xad')r.xm" "$(printf '\xe6\x97\xa5\xe6\x9c\xac').xm"; do
  grep -q "[/\\]$name	module	[0-9]" "$dir/scan.fields" || fail "the UTF-8 name $name did not come back as it is"
done
# Windows: the name with no ANSI form went to the plug-in by its short name.
short=$(grep "$(printf '\xe6\x97\xa5')" "$dir/scan.json" | jl plugin_name)
if [ $win32 -eq 1 ]; then
  [[ $short == *'~'*.XM ]] || fail "no short name for the name without an ANSI form: $short"
  tail -1 "$dir/scan.json" | jl summary.short_names | grep -qx 1 || fail "the summary does not count the short name"
else
  [ "$short" = - ] || fail "a POSIX name given by another: $short"
fi
if [ $win32 -eq 0 ]; then
  grep "/bad" "$dir/scan.json" | jl file file_bytes | grep -q "/bad$(printf '\xef\xbf\xbd').xm	.*626164ff2e786d$" ||
    fail "a name that is no UTF-8: $(grep /bad "$dir/scan.json")"
fi
grep windows.xm "$dir/scan.json" | jl title | grep -qx "Beno$(printf '\xc3\xae')t" ||
  fail "the Windows tracker's title: $(grep windows.xm "$dir/scan.json")"
grep -q 'waiting.mod\|endless.xm' "$dir/scan.json" && fail "scan handed a FIFO or a device to the plug-in"
[ -s "$dir/scan.err" ] && fail "scan --json wrote to standard error: $(cat "$dir/scan.err")"
for threads in 1 3; do
  "${host_cmd[@]}" scan --json --threads $threads "$dir/tree" | tail -1 | jl summary.files summary.threads |
    grep -qx "$((modules + 1))	$threads" || fail "scan --threads $threads"
done
# The table pads by what the terminal shows, not by bytes.
"${host_cmd[@]}" scan "$dir/tree" | text >"$dir/table"
row_width() {  # the characters before the file name on the row of file $1
  local count=(wc -m)
  [ $win32 -eq 1 ] && count=(env LC_ALL=C wc -c)  # the ANSI code page: a byte a character
  grep -a "[/\\]$1\$" "$dir/table" | cut -d/ -f1 | "${count[@]}"
}
wide=$(row_width windows.xm)
plain=$(row_width seed.xm)
[ "$plain" -gt 60 ] || fail "the scan table has no row for seed.xm: $(cat "$dir/table")"
[ "$wide" -eq "$plain" ] || fail "the scan table's columns shift with a non-ASCII title ($wide, $plain characters)"

# --- scan: the summary's words, --quiet, --verify's exit, unreadable folders --
expect 0 out '^files per second: [0-9]+ \(1 file in [0-9.]+ s, 1 thread\)$' -- scan --threads 1 "$xm"
expect 0 - '' -- scan --quiet "$dir/tree"
grep -qv '^files seen\|^  \|^refused\|^files per second\|^given to the plug-in' "$dir/out" &&
  fail "scan --quiet wrote more than the summary: $(head -c 300 "$dir/out")"
mkdir -p "$dir/disagree"
printf 'Extended Module:' >"$dir/disagree/cut.xm"  # the check takes it, the engine does not
expect 1 out '^disagree: .*cut.xm: recognised but not playable$' -- scan --verify "$dir/disagree"
if [ $win32 -eq 0 ]; then
  # A folder that cannot be listed: as root, the scan runs as nobody.
  as_user=()
  [ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  mkdir -p "$dir/locked/shut" "$dir/locked/open"
  cp "$xm" "$dir/locked/open/"
  chmod 755 "$dir" && chmod 000 "$dir/locked/shut"
  "${as_user[@]}" "$modhost" scan --json "$dir/locked" >"$dir/out" 2>"$dir/err"
  status=$?
  chmod 755 "$dir/locked/shut"
  [ $status -eq 4 ] || fail "scan over an unreadable folder: exit $status"
  grep -q 'locked/shut: Permission denied$' "$dir/err" || fail "no word of the unreadable folder: $(cat "$dir/err")"
  tail -1 "$dir/out" | jl summary.unreadable_folders summary.files | grep -qx '1	1' ||
    fail "the summary of a scan over an unreadable folder: $(tail -1 "$dir/out")"
fi

# --- charsets: the module's, the locale's, the plug-in's catalog ------------
if [ $win32 -eq 1 ]; then
  # Not a console: the ANSI code page (Windows-1252 here), best fit or '?'
  # for what it lacks.
  expect 0 - '' -- info --no-length "$windows_xm"
  LC_ALL=C grep -aqx "Title: Beno$(printf '\xee')t" "$dir/out" || fail "the Windows tracker's title in the ANSI code page"
  expect 0 out '^Title: Beno[e?]t$' -- info --no-length --charset cp437 "$windows_xm"
else
expect 0 out "^Title: Beno$(printf '\xc3\xae')t$" -- info --no-length "$windows_xm"
expect 0 out "^Title: Beno$(printf '\xce\xb5')t$" -- info --no-length --charset cp437 "$windows_xm"
LC_ALL=C "$modhost" info --no-length "$windows_xm" | grep -Eqx 'Title: Beno[i?]t' ||
  fail "the C locale: $(LC_ALL=C "$modhost" info --no-length "$windows_xm" | grep Title | od -c | head -3)"
locales="$dir/locales"
mkdir -p "$locales"
if command -v localedef >/dev/null && [ -d /usr/share/i18n/locales ] &&
  localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" 2>/dev/null &&
  localedef -i de_DE -f ISO-8859-1 "$locales/de_DE.ISO-8859-1" 2>/dev/null; then
  LOCPATH=$locales LC_ALL=de_DE.UTF-8 "$modhost" info --no-length "$demo" | grep -q "^== $(printf '\xc3\x9c')bersicht ==$" ||
    fail "the German catalog under de_DE.UTF-8"
  LOCPATH=$locales LC_ALL=de_DE.ISO-8859-1 "$modhost" info --no-length "$demo" | grep -aq "^== $(printf '\xdc')bersicht ==$" ||
    fail "the German catalog under de_DE.ISO-8859-1"
  # The headings are translated; info --json's values are not.
  fields="channels flags sample_names instrument_names message"
  [ "$(LOCPATH=$locales LC_ALL=de_DE.UTF-8 "$modhost" info --json --no-length "$demo" | jl $fields)" = \
    "$("$modhost" info --json --no-length "$demo" | jl $fields)" ] || fail "info --json differs under a German locale"
else
  echo "skipped: the German locale (localedef or the locale sources are missing)"
fi
fi

# --- render -------------------------------------------------------------------
wav_field() {  # wav_field FILE OFFSET: the 32-bit little-endian word there
  od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '
}
expect 0 - '' -- render "$xm" -o "$dir/one.wav"
expect 1 err 'one.wav: the file exists; --force overwrites it' -- render "$xm" -o "$dir/one.wav"
expect 0 out '"seconds_rendered":1\.0' -- render "$xm" -o "$dir/one.wav" --force --seconds 1 --json
[ "$(wav_field "$dir/one.wav" 40)" -eq 176400 ] || fail "--seconds 1 wrote $(wav_field "$dir/one.wav" 40) bytes"
mkdir "$dir/wavs"
expect 0 - '' -- render "$xm" "$dir/tree/deeper/seed.it" -o "$dir/wavs"
[ -s "$dir/wavs/seed.xm.wav" ] && [ -s "$dir/wavs/seed.it.wav" ] || fail "render of several files into a folder"
expect 2 err 'folder' -- render "$xm" "$xm" -o "$dir/one.wav"
# A WAV file that cannot be written: the system's words, not the library's.
expect 1 err 'missing-folder/x.wav: No such file or directory$' -- render "$xm" -o "$dir/missing-folder/x.wav"
[ $win32 -eq 0 ] && expect 1 err '/dev/full: No space left on device$' -- render "$xm" -o /dev/full --force --seconds 1
"${host_cmd[@]}" render "$xm" -o - --seconds 0.5 >"$dir/stdout.wav" || fail "render -o -"
[ "$(head -c 4 "$dir/stdout.wav")" = RIFF ] && [ "$(stat -c %s "$dir/stdout.wav")" -eq $((44 + 88200)) ] &&
  [ "$(wav_field "$dir/stdout.wav" 40)" -eq 88200 ] || fail "render -o - into a file: $(stat -c %s "$dir/stdout.wav") bytes"
"${host_cmd[@]}" render "$xm" -o - --seconds 0.5 | cat >"$dir/piped.wav"
[ "$(stat -c %s "$dir/piped.wav")" -eq $((44 + 88200)) ] || fail "render -o - into a pipe"

if [ $win32 -eq 1 ]; then
  expect 3 err 'no audio output' -- play "$xm"
  [ $failures -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
  echo "modhost commands (win32): all passed"
  exit 0
fi

# Ctrl-C: the WAV file is complete and holds what was rendered.  One frame a
# read makes the render slow enough to be stopped in the middle.
"$modhost" render "$demo" -o "$dir/stopped.wav" --frames 1 >/dev/null 2>&1 &
pid=$!
for _ in $(seq 600); do
  # The render writes a temporary file beside the WAV file until it ends.
  partial=$(ls "$dir" | grep '^stopped\.wav\.partial-' | head -1)
  [ -n "$partial" ] && [ "$(stat -c %s "$dir/$partial" 2>/dev/null || echo 0)" -gt 100000 ] && break
  sleep 0.05
done
kill -INT $pid
wait $pid
status=$?
size=$(stat -c %s "$dir/stopped.wav" 2>/dev/null || echo 0)
[ $status -eq 130 ] || fail "render stopped by Ctrl-C: exit $status"
[ "$(wav_field "$dir/stopped.wav" 4)" -eq $((size - 8)) ] && [ "$(wav_field "$dir/stopped.wav" 40)" -eq $((size - 44)) ] &&
  [ $(((size - 44) % 4)) -eq 0 ] && [ "$size" -gt 100000 ] ||
  fail "the WAV of an interrupted render: $size bytes, header $(wav_field "$dir/stopped.wav" 4) / $(wav_field "$dir/stopped.wav" 40)"

# --- play on a terminal ---------------------------------------------------------
if command -v tmux >/dev/null; then
  run="$dir/play"
  cat >"$run.sh" <<EOF
stty -a >"$run.before"
SDL_AUDIODRIVER=dummy "$modhost" play "$demo" "$xm"
echo \$? >"$run.status"
stty -a >"$run.after"
EOF
  tmux -L "$tmux_socket" new-session -d -x 160 -y 20 "bash $run.sh; sleep 30"
  pane() { tmux -L "$tmux_socket" capture-pane -p; }
  # The waits end as soon as what they wait for shows; they are long for a
  # sanitizer build on a busy machine.
  wait_for() {  # wait_for PATTERN: the pane or the status file shows it
    for _ in $(seq 400); do
      pane | grep -q "$1" && return 0
      sleep 0.05
    done
    fail "play: no /$1/ on the terminal: $(pane | grep -v '^$')"
    return 1
  }
  if wait_for 'playing Harbour Lights'; then
    tmux -L "$tmux_socket" send-keys ' '
    wait_for 'paused  Harbour Lights'
    tmux -L "$tmux_socket" send-keys ' '
    wait_for 'playing Harbour Lights'
    tmux -L "$tmux_socket" send-keys 'n'
    wait_for 'playing xm title'
    tmux -L "$tmux_socket" send-keys 'q'
    for _ in $(seq 400); do [ -f "$run.after" ] && break; sleep 0.05; done
    [ "$(cat "$run.status" 2>/dev/null)" = 0 ] || fail "play quit by q: exit $(cat "$run.status" 2>/dev/null) $(pane | grep -v '^$')"
    cmp -s "$run.before" "$run.after" || fail "play left the terminal changed: $(diff "$run.before" "$run.after")"
    pane | grep -q 'stopped xm title' || fail "play: no closing line: $(pane | grep -v '^$')"
  fi
else
  echo "skipped: play on a terminal (no tmux)"
fi

[ $failures -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "modhost commands: all passed"
