#!/usr/bin/env bash
# Checks the built libraries' export and import tables.
#   check-exports.sh win32|native STAGE_DIR OBJDUMP
# win32: module.dec is a PE32 DLL for i386 that exports exactly the entry
# points, undecorated, and imports only Windows system DLLs and hostcore.dll
# (exactly _malloc and _mfree); modshim.dll and MPP.DLL likewise import only
# system DLLs; MPP.DLL exports its factory and its version.  native: module.dec exports exactly the entry points.
set -uo pipefail
target=$1 stage=$2 objdump=${3:-objdump}
status=0
fail() { echo "FAIL: $*"; status=1; }

entry_points="comConfig comPluginInfo decClose decOpen decRead decSeek inCheckFile inPluginInfo"
system_dlls="kernel32.dll user32.dll msvcrt.dll advapi32.dll ntdll.dll"

sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }

pe_exports() { "$objdump" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF} t&&/^$/{t=0}'; }
pe_import_dlls() { "$objdump" -p "$1" | awk '/DLL Name:/{print tolower($3)}'; }
pe_imports_of() {
  "$objdump" -p "$1" | awk -v dll="$2" '
    /DLL Name:/ {cur=tolower($3); next}
    cur==dll && /^\t[0-9a-f]+\t/ {print $NF}
    /^$/ && cur==dll {n++; if (n>1) cur=""}'
}

check_pe_imports_system_only() {
  local lib=$1 allowed=$2 dll
  for dll in $(pe_import_dlls "$lib"); do
    case " $allowed " in *" $dll "*) ;; *) fail "$(basename "$lib") imports $dll" ;; esac
  done
}

if [ "$target" = win32 ]; then
  dec="$stage/plugins/module.dec"
  file -b "$dec" | grep -q '^PE32 executable (DLL).*Intel 80386' || fail "module.dec is not a PE32 i386 DLL: $(file -b "$dec")"
  got=$(pe_exports "$dec" | sorted)
  want=$(echo "$entry_points" | sorted)
  [ "$got" = "$want" ] || fail "module.dec exports [$got], want [$want]"
  check_pe_imports_system_only "$dec" "$system_dlls hostcore.dll"
  got=$(pe_imports_of "$dec" hostcore.dll | sorted)
  [ "$got" = "$(echo _malloc _mfree | sorted)" ] || fail "module.dec imports [$got] from hostcore.dll"
  for lib in "$stage/plugins/moddll/modshim.dll" "$stage/plugins/moddll/MPP.DLL"; do
    [ -f "$lib" ] || { fail "$lib missing"; continue; }
    check_pe_imports_system_only "$lib" "$system_dlls"
  done
  got=$(pe_exports "$stage/plugins/moddll/modshim.dll" | sorted)
  [ "$got" = "$(echo decClose decOpen decRead decSeek | sorted)" ] || fail "modshim.dll exports [$got]"
  # The engine stand-in: the factory, and its version for tools.
  got=$(pe_exports "$stage/plugins/moddll/MPP.DLL" | sorted)
  [ "$got" = "$(echo MPP_GetEngineVersion MPP_GetModAPI | sorted)" ] || fail "MPP.DLL exports [$got]"
else
  got=$(nm -D --defined-only "$stage/plugins/module.dec" | awk '$2=="T"{print $3}' | sorted)
  want=$(echo "$entry_points" | sorted)
  [ "$got" = "$want" ] || fail "module.dec exports [$got], want [$want]"
fi
[ $status -eq 0 ] && echo "export and import tables as expected"
exit $status
