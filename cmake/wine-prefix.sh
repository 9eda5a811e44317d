#!/usr/bin/env bash
# Makes or updates the private Wine prefix PREFIX in which the win32
# programs and their tests run (scripts/test.sh, cmake/wine-run.sh).
#
# A program that crashes there ends at once, its backtrace on stderr: Wine's
# crash debugger runs without its dialog, which would otherwise wait on the
# test display for a click until the test's timeout.
set -eu
mkdir -p "$1"
WINEPREFIX=$(cd "$1" && pwd)  # Wine takes absolute paths only
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
# wine-run.sh prepares a prefix without this mark itself.
touch "$WINEPREFIX/.prepared"
