#!/usr/bin/env bash
# Checks the release packages of a build tree (after `--target package`).
#   check-packages.sh win32 BUILD_DIR VERSION
#   check-packages.sh native BUILD_DIR VERSION
# win32: the zip holds exactly the plug-in's three files, the licences and
# README.txt; the tools zip exactly modhost.exe, hostcore.dll, theirs and
# its README; every program and library in them is PE32 i386 with no link
# time in its headers, no build folder inside and the version in its
# VERSIONINFO; and every archive that the linker pulled into a file (its
# link map) has its licence in the same zip; the About box quotes the
# engine licence's copyright lines.
# native: the tarball holds the install layout with the licences, and the
# .deb the same under /opt/moddecoder, depending on libopenmpt and on or
# recommending the package of each library modhost loads by name.
set -uo pipefail
target=$1 build=$(cd "$2" && pwd) version=$3
source=$(cd "$(dirname "$0")/../.." && pwd)
packages="$build/packages"
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Members of an archive, files only, sorted.
zip_files() { unzip -Z1 "$1" | grep -v '/$' | LC_ALL=C sort; }
tar_files() { tar -tzf "$1" | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort; }
expect_members() {
  local got=$1 want=$2 what=$3
  if [ "$got" != "$want" ]; then
    fail "$what holds other members than expected:"
    diff <(echo "$want") <(echo "$got") | sed 's/^/    /'
  fi
}

# The licence file that covers code from a Debian package (asked of dpkg,
# not guessed from names): the mingw-w64 runtime and its headers, GCC's
# runtime libraries and C++ headers, and the header-only libraries.
licence_of_package() {
  case "$1" in
    gcc-mingw-w64-i686-posix | g++-mingw-w64-i686-posix | gcc-mingw-w64-i686-posix-runtime) echo gcc-runtime.txt ;;
    mingw-w64-i686-dev | mingw-w64-common) echo mingw-w64-runtime.txt ;;
    libcli11-dev) echo cli11.txt ;;
    nlohmann-json3-dev) echo nlohmann-json.txt ;;
    *) echo "unknown:${1:-no package}" ;;
  esac
}
owner_of() { dpkg -S "$(realpath "$1")" 2>/dev/null | head -1 | cut -d: -f1 | cut -d, -f1; }

# Which licence file covers a file that the linker pulled in: the project's
# own libraries, the engine cross-built in the build tree, or a package's.
licence_of_input() {
  case "$1" in
    */libopenmpt-win32/prefix/lib/libopenmpt.a) echo libopenmpt.txt ;;
    /usr/*) licence_of_package "$(owner_of "$1")" ;;
    *) echo moddecoder.txt ;;
  esac
}

# The members of a link map: "archive member" for each archive member
# pulled in, and "object" for the object files loaded whole (start-up
# code); relative paths are the build tree's own.
linked_members() {
  awk '/^Archive member included/ {inc=1; next}
       /^(Discarded input sections|Memory Configuration|Allocating common symbols)/ {inc=0}
       inc && /^[^ \t]/ {split($1, p, /[()]/); print p[1], p[2]}
       /^LOAD .*\.o$/ {print $2}' "$1" | sort -u
}
linked_inputs() { linked_members "$1" | cut -d' ' -f1 | sort -u; }

# The compiler dependency file of a project object in a link map: in the
# folder of the target whose archive holds it, or (objects of an object
# library) of the target that compiled it.
dependency_file() {
  local archive=$1 member=$2 target found
  case "$archive" in
    */objects.a) target=$(basename "$(dirname "$archive")" .dir) ;;
    *) target=$(basename "$archive" .a) target=${target#lib} ;;
  esac
  found=$(find "$build" -path "*/CMakeFiles/$target.dir/*" -name "$member.d")
  [ -n "$found" ] || found=$(find "$build" -path "*/CMakeFiles/*.dir/*" -name "$member.d")
  [ "$(wc -l <<<"$found")" -eq 1 ] && [ -n "$found" ] && echo "$found"
}

# The headers from outside the project that the project's objects in a link
# map were compiled with, so that the code of header-only libraries is
# accounted for too; "?member" for an object whose dependency file is not
# found.
included_headers() {
  local map=$1 archive member file
  linked_members "$map" | while read -r archive member; do
    # Only our own compiled objects: not the system's, the engine's archive
    # (built from its own source package) or import stubs and resources.
    case "$archive:$member" in /* | *: | *.res | */libopenmpt.a:* | *.dll.a:*) continue ;; esac
    file=$(dependency_file "$archive" "$member") || { echo "?$member"; continue; }
    tr ' \\' '\n\n' <"$file" | grep '^/' | xargs -r realpath -q | grep -v -e "^$build/" -e "^$source/"
  done | sort -u
}

check_licences_by_link_map() {
  local map=$1 tree=$2 what=$3 input licence package headers
  [ -f "$map" ] || { fail "no link map $map"; return; }
  while read -r input; do
    licence=$(licence_of_input "$input")
    case "$licence" in
      unknown:*) fail "$what: no licence known for $input (${licence#unknown:})" ;;
      *) [ -f "$tree/licenses/$licence" ] || fail "$what links $input but licenses/$licence is not shipped with it" ;;
    esac
  done < <(linked_inputs "$map")
  headers=$(included_headers "$map")
  while read -r package; do
    licence=$(licence_of_package "$package")
    case "$licence" in
      unknown:*) fail "$what: compiled with headers of $package, whose licence is not known here" ;;
      *) [ -f "$tree/licenses/$licence" ] || fail "$what is compiled with $package but licenses/$licence is not shipped with it" ;;
    esac
  done < <(grep -v '^?' <<<"$headers" | xargs -r dpkg -S 2>/dev/null | cut -d: -f1 | tr ',' '\n' | tr -d ' ' | sort -u)
  grep '^?' <<<"$headers" | while read -r member; do echo "FAIL: $what: no dependency file for ${member#?}"; done
  grep -q '^?' <<<"$headers" && status=1
}

check_pe() {
  local file=$1 name
  name=$(basename "$file")
  file -b "$file" | grep -q '^PE32 executable.*Intel 80386' || fail "$name is not PE32 i386: $(file -b "$file")"
  # The file header's time, the export table's and the resource tables'.
  local dump
  dump=$(i686-w64-mingw32-objdump -p "$file")
  grep -q $'^Time/Date\t\tThu Jan  1 00:00:00 1970$' <<<"$dump" || fail "$name has a link time in its PE header"
  grep -E '^Time/Date stamp|Time: ' <<<"$dump" | grep -q -v -E '(stamp[[:space:]]+0|Time: 00000000,)' &&
    fail "$name has a time in its export or resource tables"
  if strings -a "$file" | grep -q -E '/(work|tmp|home|root|usr/local/src)/'; then
    fail "$name holds build folders: $(strings -a "$file" | grep -E '/(work|tmp|home|root|usr/local/src)/' | head -3 | tr '\n' ' ')"
  fi
}

check_version_info() {
  local file=$1 name rc
  name=$(basename "$file")
  rc=$(i686-w64-mingw32-windres -i "$file" -O rc 2>/dev/null)
  local v=${version//./, }
  grep -q "FILEVERSION $v, 0" <<<"$rc" || fail "$name: FILEVERSION is not $version"
  grep -q "PRODUCTVERSION $v, 0" <<<"$rc" || fail "$name: PRODUCTVERSION is not $version"
  for field in FileVersion ProductVersion; do
    grep -q "VALUE \"$field\", \"$version\"" <<<"$rc" || fail "$name: $field is not \"$version\""
  done
  for field in FileDescription CompanyName LegalCopyright; do
    grep -q "VALUE \"$field\", \"[^\"]" <<<"$rc" || fail "$name: no $field"
  done
  grep -q "VALUE \"OriginalFilename\", \"$name\"" <<<"$rc" || fail "$name: OriginalFilename is not $name"
}

if [ "$target" = win32 ]; then
  zip="$packages/moddecoder-$version-win32.zip"
  tools="$packages/moddecoder-$version-win32-tools.zip"
  [ -f "$zip" ] && [ -f "$tools" ] || { fail "no zips in $packages: $(ls "$packages" 2>&1)"; exit 1; }
  runtime_licences="licenses/gcc-runtime.txt licenses/mingw-w64-runtime.txt licenses/moddecoder.txt"
  expect_members "$(zip_files "$zip")" "$(printf '%s\n' README.txt licenses/libopenmpt.txt $runtime_licences \
    plugins/moddll/MPP.DLL plugins/moddll/modshim.dll plugins/module.dec | LC_ALL=C sort)" "$(basename "$zip")"
  expect_members "$(zip_files "$tools")" "$(printf '%s\n' README.txt bin/hostcore.dll bin/modhost.exe $runtime_licences \
    licenses/cli11.txt licenses/nlohmann-json.txt |
    LC_ALL=C sort)" "$(basename "$tools")"
  mkdir -p "$work/plugin" "$work/tools"
  (cd "$work/plugin" && unzip -q "$zip") && (cd "$work/tools" && unzip -q "$tools") || fail "cannot unpack the zips"
  for f in plugins/module.dec plugins/moddll/modshim.dll plugins/moddll/MPP.DLL; do
    check_pe "$work/plugin/$f"
    check_version_info "$work/plugin/$f"
  done
  for f in bin/modhost.exe bin/hostcore.dll; do
    check_pe "$work/tools/$f"
    check_version_info "$work/tools/$f"
  done
  for t in module modshim mpp_openmpt; do check_licences_by_link_map "$build/link-maps/$t.map" "$work/plugin" "$t"; done
  for t in modhost hostcore; do check_licences_by_link_map "$build/link-maps/$t.map" "$work/tools" "$t"; done
  grep -q 'hostcore.dll' "$work/plugin/README.txt" || fail "README.txt does not say where hostcore.dll comes from"
  # The About box credits the bundled engine in its licence's own words:
  # every copyright line of the shipped libopenmpt licence is in module.dec.
  about=$(strings -a "$work/plugin/plugins/module.dec")
  while read -r notice; do
    grep -q -F "$notice" <<<"$about" || fail "module.dec's About box lacks the engine's \"$notice\""
  done < <(grep '^Copyright' "$work/plugin/licenses/libopenmpt.txt" | tr -d '\r')
  grep -q '^Copyright' "$work/plugin/licenses/libopenmpt.txt" || fail "licenses/libopenmpt.txt has no copyright line"
  if grep -r -i -l -E 'example\.(org|com)|placeholder' "$work/plugin" "$work/tools"; then
    fail "a placeholder in the packages"
  fi
else
  tarball="$packages/moddecoder-$version-linux-x86_64.tar.gz"
  deb="$packages/moddecoder_${version}_amd64.deb"
  [ -f "$tarball" ] && [ -f "$deb" ] || { fail "no tarball or .deb in $packages: $(ls "$packages" 2>&1)"; exit 1; }
  layout=$(printf '%s\n' README.txt bin/modhost bin/libhostcore.so licenses/libopenmpt.txt licenses/moddecoder.txt \
    licenses/cli11.txt licenses/nlohmann-json.txt \
    plugins/module.dec plugins/moddll/modshim.dll plugins/moddll/MPP.DLL plugins/locale/de/LC_MESSAGES/module.mo |
    LC_ALL=C sort)
  expect_members "$(tar_files "$tarball")" "$layout" "$(basename "$tarball")"
  expect_members "$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sed 's|^\./opt/moddecoder/||' |
    LC_ALL=C sort)" "$layout" "$(basename "$deb") under /opt/moddecoder"
  depends=$(dpkg-deb -f "$deb" Depends) recommends=$(dpkg-deb -f "$deb" Recommends)
  grep -q -w libopenmpt0 <<<"$depends" || fail "the .deb does not depend on libopenmpt0: $depends"
  # The libraries modhost loads by name when it needs them (SDL2 to play,
  # libsndfile to write WAV files, ALSA's quiet handler): the package of
  # each is depended on or recommended.
  mkdir -p "$work/deb" && dpkg-deb -x "$deb" "$work/deb"
  loaded=$(strings -a "$work/deb/opt/moddecoder/bin/modhost" | grep -o -E 'lib[A-Za-z0-9_.+-]+\.so\.[0-9]+' | sort -u)
  [ -n "$loaded" ] || fail "no library names found in modhost"
  for soname in $loaded; do
    owner=$(dpkg -S "*/$soname" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || { fail "no installed package holds $soname"; continue; }
    grep -q -w -F "$owner" <<<"$depends, $recommends" ||
      fail "modhost loads $soname, but the .deb neither depends on nor recommends $owner"
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
fi
[ $status -eq 0 ] && echo "packages of $target $version as expected"
exit $status
