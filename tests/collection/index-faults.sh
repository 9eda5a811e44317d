#!/usr/bin/env bash
# modhost index as a process over a tree of a few thousand modules:
#  - killed (SIGKILL) at random moments, again and again: after each kill
#    SQLite's integrity checks pass and every stored row equals the row of
#    a clean index of the same tree (nothing half written); the next whole
#    run leaves exactly the clean index;
#  - two runs on one database at once: each finishes or is refused with a
#    message, never a damaged database, and a search reads meanwhile;
#  - file names with quotes, control bytes and bytes that are no UTF-8
#    stored byte for byte.
#   index-faults.sh MODHOST SQLITE3 WRITE_FIXTURES
set -uo pipefail
modhost=$1 sqlite=$2 write_fixtures=$3
dir=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$dir/seed" "$dir/tree"
"$write_fixtures" "$dir/seed" >/dev/null
for i in $(seq 1 1000); do cp -r "$dir/seed" "$dir/tree/f$i"; done
hostile=("it's \"quoted\".xm" "'); DROP TABLE files; --.it" $'ctrl\x01\x1b[31m.s3m' $'latin1 \xe9\xff.mod')
for name in "${hostile[@]}"; do cp "$dir/seed/$(ls "$dir/seed" | head -1)" "$dir/tree/f1/$name"; done

rows() {
  "$sqlite" "$1" "SELECT hex(path), size, content_hash, music_hash, is_module, type, format, hex(title), hex(info) FROM files" \
    "SELECT hex(f.path), t.field, t.number, hex(t.text) FROM texts t JOIN files f ON f.id = t.file" \
    "SELECT hex(path), parts, length_ms, subsongs, ending FROM files" | LC_ALL=C sort
}
intact() {
  local got
  got=$("$sqlite" "$1" "PRAGMA integrity_check" 2>&1)
  [ "$got" = ok ] || fail "$2: integrity check: $got"
  got=$("$sqlite" "$1" "INSERT INTO text_search(text_search, rank) VALUES ('integrity-check', 1)" 2>&1) ||
    fail "$2: the text index disagrees with its texts: $got"
}

"$modhost" index --db "$dir/clean.db" "$dir/tree" >/dev/null || fail "clean index: exit $?"
rows "$dir/clean.db" >"$dir/clean.rows"
files=$(find "$dir/tree" -type f | wc -l)
[ "$("$sqlite" "$dir/clean.db" "SELECT count(*) FROM files")" = "$files" ] || fail "clean index: not every file stored"
for name in "${hostile[@]}"; do
  want=$(printf '%s' "$dir/tree/f1/$name" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
  grep -q "^$want|" "$dir/clean.rows" || fail "the name $(printf %q "$name") was not stored byte for byte"
done

# Killed at random moments.
kills=0
for round in $(seq 1 15); do
  # Every third round starts afresh; the others go on from what was left.
  [ $((round % 3)) -eq 1 ] && rm -f "$dir"/killed.db*
  "$modhost" index --db "$dir/killed.db" --threads 2 "$dir/tree" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
  kill -KILL "$pid" 2>/dev/null && kills=$((kills + 1))
  wait "$pid" 2>/dev/null
  [ -f "$dir/killed.db" ] || continue
  # Killed before the schema's transaction was committed: the file holds no
  # table yet, which the next run creates.
  [ "$("$sqlite" "$dir/killed.db" "SELECT count(*) FROM sqlite_schema WHERE name = 'files'")" = 1 ] || {
    [ "$("$sqlite" "$dir/killed.db" "PRAGMA integrity_check")" = ok ] || fail "after kill $round: the empty database is damaged"
    continue
  }
  intact "$dir/killed.db" "after kill $round"
  # The files stored so far, each with exactly the clean index's rows.
  rows "$dir/killed.db" >"$dir/killed.rows"
  "$sqlite" "$dir/killed.db" "SELECT hex(path) FROM files" >"$dir/killed.paths"
  awk -F'|' 'NR == FNR { stored[$1] = 1; next } stored[$1]' "$dir/killed.paths" "$dir/clean.rows" >"$dir/expected.rows"
  if ! cmp -s "$dir/killed.rows" "$dir/expected.rows"; then
    fail "after kill $round: stored files whose rows differ from a clean index's: \
$(diff "$dir/killed.rows" "$dir/expected.rows" | head -4)"
  fi
done
[ $kills -gt 0 ] || fail "no run was killed while it ran"
"$modhost" index --db "$dir/killed.db" "$dir/tree" >/dev/null || fail "the run after the kills: exit $?"
intact "$dir/killed.db" "after the kills"
rows "$dir/killed.db" >"$dir/final.rows"
cmp -s "$dir/final.rows" "$dir/clean.rows" ||
  fail "after the kills and one whole run: not the clean index: $(diff "$dir/final.rows" "$dir/clean.rows" | head -4)"

# Two runs at once, and a search while they write.
"$modhost" index --db "$dir/twice.db" --threads 2 "$dir/tree" >"$dir/one.out" 2>"$dir/one.err" &
first=$!
"$modhost" index --db "$dir/twice.db" --threads 2 "$dir/tree" >"$dir/two.out" 2>"$dir/two.err" &
second=$!
sleep 0.2
"$modhost" search --db "$dir/twice.db" title >/dev/null 2>"$dir/search.err" || fail "search while indexing: $(cat "$dir/search.err")"
wait "$first"
one=$?
wait "$second"
two=$?
for run in "one:$one" "two:$two"; do
  name=${run%%:*} status=${run#*:}
  if [ "$status" -eq 5 ]; then
    grep -q "another modhost index is writing" "$dir/$name.err" || fail "run $name refused without saying why: $(cat "$dir/$name.err")"
  elif [ "$status" -ne 0 ]; then
    fail "run $name: exit $status: $(cat "$dir/$name.err")"
  fi
done
[ "$one" -eq 0 ] || [ "$two" -eq 0 ] || fail "neither of two runs at once finished"
intact "$dir/twice.db" "two runs at once"
rows "$dir/twice.db" >"$dir/twice.rows"
cmp -s "$dir/twice.rows" "$dir/clean.rows" ||
  fail "two runs at once: not the clean index: $(diff "$dir/twice.rows" "$dir/clean.rows" | head -4)"

[ $failures -eq 0 ] && echo "index faults: all passed ($kills kills over $files files)"
exit $((failures > 0))
