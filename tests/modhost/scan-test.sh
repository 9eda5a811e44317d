#!/usr/bin/env bash
# modhost scan over a folder with modules, a file that is none, a FIFO
# without a writer and a link to a device: it must finish (never wait on the
# FIFO), check every regular file and print its summary.
#   scan-test.sh MODHOST WRITE_FIXTURES
set -euo pipefail
modhost=$1 write_fixtures=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/deeper"
"$write_fixtures" "$dir/deeper"
printf 'plain text' >"$dir/readme.txt"
mkfifo "$dir/waiting.mod"
ln -s /dev/zero "$dir/endless.xm"
modules=$(ls "$dir/deeper" | wc -l)
out=$(timeout 20 "$modhost" scan --json "$dir")
echo "$out" | tail -8
echo "$out" | grep -qx "files seen: $((modules + 1))"
echo "$out" | grep -qx "refused: 1"
[ "$(echo "$out" | grep -c '^{"file":')" -eq $((modules + 1)) ]
echo "$out" | grep -q '^files per second: '
! echo "$out" | grep -q 'waiting.mod\|endless.xm'
