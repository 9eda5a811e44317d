#!/usr/bin/env bash
# Runs a Windows program under Wine with a private prefix in the build tree.
# CTest calls this as the cross-compiling emulator; the build tree is found
# from the program's path (<build>/stage/...).
set -eu
program=$1
shift
case "$program" in
  */stage/*) build=${program%%/stage/*} ;;
  *) build=$(pwd) ;;
esac
export WINEPREFIX="${WINEPREFIX_OVERRIDE:-$build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="$build/stage/bin"
export WINEARCH=win32
if [ ! -f "$WINEPREFIX/.prepared" ]; then
  # One preparation at a time when CTest starts several programs at once;
  # the Wine server it starts must not hold the lock (-o).
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock -o "$WINEPREFIX.lock" bash "$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX" >/dev/null 2>&1 || true
fi
exec wine "$program" "$@"
