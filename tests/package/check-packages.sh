#!/usr/bin/env bash
# Checks the release packages of a build tree (after `--target package`).
#   check-packages.sh win32 BUILD_DIR VERSION
#   check-packages.sh native BUILD_DIR VERSION
# win32: the zip holds exactly the plug-in's three files with its README and
# licences beside them in plugins/moddll, the tools zip exactly modhost.exe,
# hostcore.dll and theirs under bin/, so that both unpacked into a player's
# folder replace none of its files (tried on a folder with README.txt and
# licenses/); the README's removal steps name every file of the zip; every
# program and library in them is stripped PE32 i386 with no link time in
# its headers, no build folder inside and the version in its VERSIONINFO;
# every archive that the linker pulled into a file (its link map) has its
# licence in the same zip; the About box quotes the engine licence's
# copyright lines.
# native: the tarball holds the relocatable layout with the licences and a
# README naming the Debian packages it wants; the .deb puts that layout's
# bin/ and plugins/ under /usr/lib/<triplet>/moddecoder with /usr/bin/modhost
# a link to its program, a manual page covering every command, the bash
# completion, a copyright file with every licence of the tarball and the
# changelog in Debian's format, depends on libopenmpt and on or recommends
# the package of each library modhost loads by name, and lintian finds
# nothing in it (no error, no warning); every file is stripped, libraries
# are 0644, and the -dbgsym package holds the debug information of each
# ELF file of both packages by build ID.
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

# check_licences_by_link_map MAP LICENCE_FOLDER WHAT
check_licences_by_link_map() {
  local map=$1 licences=$2 what=$3 input licence package headers
  [ -f "$map" ] || { fail "no link map $map"; return; }
  while read -r input; do
    licence=$(licence_of_input "$input")
    case "$licence" in
      unknown:*) fail "$what: no licence known for $input (${licence#unknown:})" ;;
      *) [ -f "$licences/$licence" ] || fail "$what links $input but $licence is not shipped with it" ;;
    esac
  done < <(linked_inputs "$map")
  headers=$(included_headers "$map")
  while read -r package; do
    licence=$(licence_of_package "$package")
    case "$licence" in
      unknown:*) fail "$what: compiled with headers of $package, whose licence is not known here" ;;
      *) [ -f "$licences/$licence" ] || fail "$what is compiled with $package but $licence is not shipped with it" ;;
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

# Stripped: no symbol table (the VERSIONINFO is a resource and stays).
check_pe_stripped() {
  grep -q '^no symbols$' <<<"$(i686-w64-mingw32-objdump -t "$1")" || fail "$(basename "$1") is not stripped"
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

# Unpacks ZIPs (replacing what they hold, as a user who says "yes to all")
# into a player's folder that has files of its own under the names a
# plug-in's archive might use; none of them may change, and nothing but
# plugins/ and bin/ may appear at its top.
check_leaves_player_alone() {
  local player="$work/player" own="README.txt licenses/player.txt licenses/moddecoder.txt bin/README.txt" f zip
  for f in $own; do
    mkdir -p "$player/$(dirname "$f")" && echo "the player's own $f" >"$player/$f"
  done
  local before
  before=$(cd "$player" && sha256sum $own)
  for zip in "$@"; do
    (cd "$player" && unzip -q -o "$zip") || fail "cannot unpack $(basename "$zip") into the player's folder"
  done
  [ "$(cd "$player" && sha256sum $own 2>&1)" = "$before" ] ||
    fail "unpacking the zips changes files the player's folder had: $(cd "$player" && sha256sum --quiet -c <<<"$before" 2>&1)"
  local top
  top=$(cd "$player" && ls -A | grep -v -x -E 'plugins|bin|licenses|README\.txt')
  [ -z "$top" ] || fail "the zips put $top at the top of the player's folder"
}

# Every file a zip puts down is named in the README's removal steps, as a
# Windows user reads the path.
check_removal_steps() {
  local zip=$1 readme=$2 member steps
  steps=$(tr -d '\r' <"$readme" | sed -n '/^To remove/,/^What each file is/p')
  while read -r member; do
    grep -q -F "  ${member//\//\\}" <<<"$steps" || fail "the removal steps in $(basename "$readme") do not name ${member//\//\\}"
  done < <(zip_files "$zip")
}

if [ "$target" = win32 ]; then
  zip="$packages/moddecoder-$version-win32.zip"
  tools="$packages/moddecoder-$version-win32-tools.zip"
  [ -f "$zip" ] && [ -f "$tools" ] || { fail "no zips in $packages: $(ls "$packages" 2>&1)"; exit 1; }
  runtime_licences="gcc-runtime.txt mingw-w64-runtime.txt moddecoder.txt"
  plugin_notes=plugins/moddll/moddecoder-licenses tools_notes=bin/modhost-licenses
  expect_members "$(zip_files "$zip")" "$(printf '%s\n' plugins/moddll/moddecoder-README.txt \
    $(printf "$plugin_notes/%s\n" libopenmpt.txt $runtime_licences) \
    plugins/moddll/MPP.DLL plugins/moddll/modshim.dll plugins/module.dec | LC_ALL=C sort)" "$(basename "$zip")"
  expect_members "$(zip_files "$tools")" "$(printf '%s\n' bin/modhost-README.txt bin/hostcore.dll bin/modhost.exe \
    $(printf "$tools_notes/%s\n" $runtime_licences cli11.txt nlohmann-json.txt) | LC_ALL=C sort)" "$(basename "$tools")"
  mkdir -p "$work/plugin" "$work/tools"
  (cd "$work/plugin" && unzip -q "$zip") && (cd "$work/tools" && unzip -q "$tools") || fail "cannot unpack the zips"
  check_leaves_player_alone "$zip" "$tools"
  check_removal_steps "$zip" "$work/plugin/plugins/moddll/moddecoder-README.txt"
  for f in plugins/module.dec plugins/moddll/modshim.dll plugins/moddll/MPP.DLL; do
    check_pe "$work/plugin/$f"
    check_pe_stripped "$work/plugin/$f"
    check_version_info "$work/plugin/$f"
  done
  for f in bin/modhost.exe bin/hostcore.dll; do
    check_pe "$work/tools/$f"
    check_pe_stripped "$work/tools/$f"
    check_version_info "$work/tools/$f"
  done
  for t in module modshim mpp_openmpt; do
    check_licences_by_link_map "$build/link-maps/$t.map" "$work/plugin/$plugin_notes" "$t"
  done
  for t in modhost hostcore; do check_licences_by_link_map "$build/link-maps/$t.map" "$work/tools/$tools_notes" "$t"; done
  grep -q 'hostcore.dll' "$work/plugin/plugins/moddll/moddecoder-README.txt" ||
    fail "the plug-in's README does not say where hostcore.dll comes from"
  # The About box credits the bundled engine in its licence's own words:
  # every copyright line of the shipped libopenmpt licence is in module.dec.
  engine_licence="$work/plugin/$plugin_notes/libopenmpt.txt"
  about=$(strings -a "$work/plugin/plugins/module.dec")
  while read -r notice; do
    grep -q -F "$notice" <<<"$about" || fail "module.dec's About box lacks the engine's \"$notice\""
  done < <(grep '^Copyright' "$engine_licence" | tr -d '\r')
  grep -q '^Copyright' "$engine_licence" || fail "the engine's licence has no copyright line"
  if grep -r -i -l -E 'example\.(org|com)|placeholder' "$work/plugin" "$work/tools"; then
    fail "a placeholder in the packages"
  fi
else
  tarball="$packages/moddecoder-$version-linux-x86_64.tar.gz"
  deb="$packages/moddecoder_${version}_amd64.deb"
  dbgsym="$packages/moddecoder-dbgsym_${version}_amd64.ddeb"
  [ -f "$tarball" ] && [ -f "$deb" ] && [ -f "$dbgsym" ] ||
    { fail "no tarball, .deb or -dbgsym package in $packages: $(ls "$packages" 2>&1)"; exit 1; }
  libraries="bin/libhostcore.so plugins/module.dec plugins/moddll/modshim.dll plugins/moddll/MPP.DLL"
  layout_files="bin/modhost $libraries plugins/locale/de/LC_MESSAGES/module.mo"
  expect_members "$(tar_files "$tarball")" "$(printf '%s\n' $layout_files README.txt \
    licenses/{libopenmpt,moddecoder,cli11,nlohmann-json}.txt | LC_ALL=C sort)" "$(basename "$tarball")"
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  home=usr/lib/$multiarch/moddecoder
  expect_members "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)" \
    "$(printf '%s\n' $(printf "$home/%s\n" $layout_files) usr/bin/modhost usr/share/man/man1/modhost.1.gz \
      usr/share/bash-completion/completions/modhost usr/share/doc/moddecoder/{copyright,changelog.gz} | LC_ALL=C sort)" \
    "$(basename "$deb")"
  mkdir -p "$work/deb" "$work/tar" "$work/dbgsym"
  dpkg-deb -x "$deb" "$work/deb" && tar -xzf "$tarball" -C "$work/tar" && dpkg-deb -x "$dbgsym" "$work/dbgsym" ||
    fail "cannot unpack the packages"
  # Each package's md5sums names its files as installed, with their sums.
  for package in "$deb" "$dbgsym"; do
    sums=$(dpkg-deb --ctrl-tarfile "$package" | tar -xO ./md5sums)
    unpacked="$work/deb"
    [ "$package" = "$dbgsym" ] && unpacked="$work/dbgsym"
    ! grep -q -v -E '^[0-9a-f]{32}  usr/' <<<"$sums" && (cd "$unpacked" && md5sum --quiet -c <<<"$sums" >/dev/null 2>&1) &&
      [ "$(wc -l <<<"$sums")" -eq "$(cd "$unpacked" && find . -type f | wc -l)" ] ||
      fail "the md5sums of $(basename "$package") do not hold its files: $(head -1 <<<"$sums")"
  done
  link=$(readlink "$work/deb/usr/bin/modhost")
  [ "$link" = "../lib/$multiarch/moddecoder/bin/modhost" ] || fail "/usr/bin/modhost links to $link, not to the program"

  # Both packages: stripped files, libraries not executable, and the debug
  # information of each in the -dbgsym package under its build ID.
  for tree in "$work/deb/$home" "$work/tar"; do
    for f in bin/modhost $libraries; do
      file -b "$tree/$f" | grep -q ', stripped$' || fail "$f is not stripped (${tree#"$work/"})"
      mode=$(stat -c %a "$tree/$f")
      case "$f" in
        bin/modhost) [ "$mode" = 755 ] || fail "$f has mode $mode, not 755 (${tree#"$work/"})" ;;
        *) [ "$mode" = 644 ] || fail "$f has mode $mode, not 644 (${tree#"$work/"})" ;;
      esac
      id=$(readelf -n "$tree/$f" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
      debug="$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
      # A here-string, not a pipe: with pipefail, a readelf cut short by grep -q fails.
      [ -n "$id" ] && grep -q '\.debug_info' <<<"$(readelf -S "$debug" 2>/dev/null)" ||
        fail "no debug information for $f (${tree#"$work/"}, build ID ${id:-none}) in $(basename "$dbgsym")"
    done
  done

  lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EW]: ')
  [ -z "$lint" ] || fail "lintian finds errors or warnings in $(basename "$deb"):"$'\n'"$lint"

  # Every licence of the tarball is in the copyright file whole, as the
  # machine-readable format writes a licence's lines.
  copyright="$work/deb/usr/share/doc/moddecoder/copyright"
  head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "the copyright file is not in the machine-readable format"
  for licence in "$work/tar/licenses"/*; do
    sed 's/[[:space:]]*$//; s/^$/./; s/^/ /' "$licence" >"$work/licence-lines"
    grep -q -F -x -f "$work/licence-lines" "$copyright" &&
      [ "$(grep -c -F -x -f "$work/licence-lines" "$copyright")" -ge "$(sort -u "$work/licence-lines" | wc -l)" ] ||
      fail "the copyright file lacks licenses/$(basename "$licence")"
  done
  # Every licence a file paragraph names has its paragraph.
  for name in $(sed -n 's/^License: //p' "$copyright" | sed 's/ and /\n/g' | sort -u); do
    grep -q -x "License: $name" "$copyright" || fail "the copyright file names the licence $name but does not give it"
  done

  zcat "$work/deb/usr/share/doc/moddecoder/changelog.gz" >"$work/changelog"
  changes=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)
  [ "$changes" = "$version" ] || fail "the changelog's latest version is $changes, not $version"

  # The manual page documents every command of modhost's help, and the
  # completion offers every one.
  page=$(zcat "$work/deb/usr/share/man/man1/modhost.1.gz")
  completion=$(cat "$work/deb/usr/share/bash-completion/completions/modhost")
  commands=$("$work/tar/bin/modhost" --help | awk '/^Subcommands:/ {on = 1; next} on && /^[^ ]/ {on = 0} on && NF {print $1}')
  [ -n "$commands" ] || fail "no commands in modhost --help"
  # Written as any user reads them, not with the build machine's folders.
  grep -n -F -e "$HOME/" -e "$build" -e "$source" <<<"$page$completion" | head -3 | grep . &&
    fail "the manual page or the completion names folders of the machine that built them"
  for c in $commands; do
    grep -q -x ".SS ${c//-/\\-}" <<<"$page" || grep -q -x ".SS $c" <<<"$page" || fail "the manual page lacks the command $c"
    grep -q "^ *$c) options=" <<<"$completion" || fail "the completion lacks the command $c"
  done

  grep -q -F "$(dpkg-deb -f "$deb" Recommends)" "$work/tar/README.txt" ||
    fail "the tarball's README does not name the packages the .deb recommends"
  for package in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//' | tr -d ' '); do
    grep -q -w -F "$package" "$work/tar/README.txt" || fail "the tarball's README does not name $package, which it needs"
  done
  depends=$(dpkg-deb -f "$deb" Depends) recommends=$(dpkg-deb -f "$deb" Recommends)
  grep -q -w libopenmpt0 <<<"$depends" || fail "the .deb does not depend on libopenmpt0: $depends"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$(sed -n 's/^Upstream-Contact: //p' "$copyright")" ] ||
    fail "the .deb's maintainer and the copyright file's contact differ"
  # The libraries modhost loads by name when it needs them (SDL2 to play,
  # libsndfile to write WAV files, ALSA's quiet handler): the package of
  # each is depended on or recommended.
  # (The libraries it links are dpkg-shlibdeps' part: not these.)
  linked=$(readelf -d "$work/deb/$home/bin/modhost" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  loaded=$(strings -a "$work/deb/$home/bin/modhost" | grep -o -E 'lib[A-Za-z0-9_.+-]+\.so\.[0-9]+' | sort -u |
    grep -v -x -F "$linked")
  [ -n "$loaded" ] || fail "no library names found in modhost"
  for soname in $loaded; do
    owner=$(dpkg -S "/usr/lib/$multiarch/$soname" "/lib/$multiarch/$soname" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || { fail "no installed package holds $soname"; continue; }
    grep -q -w -F "$owner" <<<"$depends, $recommends" ||
      fail "modhost loads $soname, but the .deb neither depends on nor recommends $owner"
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
fi
[ $status -eq 0 ] && echo "packages of $target $version as expected"
exit $status
