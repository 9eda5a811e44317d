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
if [ ! -d "$WINEPREFIX" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
exec wine "$program" "$@"
