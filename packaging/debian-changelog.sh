#!/usr/bin/env bash
# Writes CHANGELOG.md (Keep a Changelog) in Debian's changelog format, as a
# native package's /usr/share/doc/<package>/changelog.gz is read:
#   debian-changelog.sh CHANGELOG.md PACKAGE "MAINTAINER <address>" OUT.gz
# Each "## [version] - date" becomes an entry dated that day: its opening
# paragraph the first item, each "### Heading" an item whose list follows
# as sub-items, wrapped to 78 columns.
set -euo pipefail
changelog=$1 package=$2 maintainer=$3 out=$4

# "version date" of every release, newest first.
releases=$(sed -n 's/^## \[\([^]]*\)\] - \([0-9-]*\).*/\1 \2/p' "$changelog")
[ -n "$releases" ] || { echo "debian-changelog: no releases in $changelog" >&2; exit 1; }

entry_text() {
  awk -v version="$1" '
    function wrap(text, first, rest,   n, words, i, line) {
      n = split(text, words, / +/); line = first
      for (i = 1; i <= n; i++) {
        if (words[i] == "") continue
        if (line != first && line != rest && length(line) + 1 + length(words[i]) > 78) { print line; line = rest }
        line = (line == first || line == rest) ? line words[i] : line " " words[i]
      }
      if (line != first && line != rest) print line
    }
    function flush() {
      if (item != "") wrap(item, kind == "sub" ? "    - " : "  * ", kind == "sub" ? "      " : "    ")
      item = ""
    }
    /^## \[/ { flush(); on = (index($0, "## [" version "]") == 1); next }
    !on { next }
    /^### / { flush(); sub(/^### /, ""); wrap($0 ":", "  * ", "    "); next }
    /^- / { flush(); kind = "sub"; item = substr($0, 3); next }
    /^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
    /^$/ { flush(); next }
    { if (item == "") { kind = "top"; item = $0 } else item = item " " $0 }
    END { flush() }' "$changelog"
}

first=1
while read -r version date; do
  [ $first -eq 1 ] || echo
  first=0
  echo "$package ($version) stable; urgency=medium"
  echo
  entry_text "$version"
  echo
  echo " -- $maintainer  $(LC_ALL=C date -u -R -d "$date")"
done <<<"$releases" | gzip -n -9 >"$out"
