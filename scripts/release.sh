#!/usr/bin/env bash
# Builds the release packages of the last commit from a clean tree:
#   moddecoder-<version>-win32.zip, moddecoder-<version>-win32-tools.zip,
#   moddecoder-<version>-linux-x86_64.tar.gz, moddecoder_<version>_amd64.deb,
#   moddecoder-dbgsym_<version>_amd64.ddeb (the debug information)
# into build/release/packages, and prints the SHA-256 of every package and of
# every file inside the archives.
#
#   scripts/release.sh                        one build
#   scripts/release.sh --check-reproducible   two builds, from two clean trees
#                                             in different folders, one after
#                                             the other; fails unless every
#                                             package and file is the same
#
# The tree is `git archive HEAD`: changes that are not committed are not in
# it.  Each tree cross-builds its own libopenmpt for win32 (about 10
# CPU-minutes), so a build takes a few minutes; LIBOPENMPT_JOBS and
# RELEASE_JOBS (default: the number of cores) set the parallel jobs.
# SOURCE_DATE_EPOCH is the last commit's time unless it is set already.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

check=0
case "${1:-}" in
  --check-reproducible) check=1 ;;
  "") ;;
  *) echo "usage: scripts/release.sh [--check-reproducible]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

jobs=${RELEASE_JOBS:-$(nproc 2>/dev/null || echo 2)}
export LIBOPENMPT_JOBS=${LIBOPENMPT_JOBS:-$jobs}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
umask 022
commit=$(git rev-parse --short HEAD)
work="$root/build/release"

# Builds the packages of HEAD in a fresh tree at $1 and copies them to $2.
build_packages() {
  local tree=$1 out=$2 preset
  rm -rf "$tree" "$out" && mkdir -p "$tree" "$out"
  git archive --format=tar HEAD | tar -x -C "$tree"
  for preset in win32 native; do
    (cd "$tree" &&
      cmake --preset "$preset" -DMODULE_TESTS=OFF >"$tree/configure-$preset.log" &&
      cmake --build --preset "$preset" --parallel "$jobs" --target package >"$tree/package-$preset.log") ||
      { tail -40 "$tree/package-$preset.log" "$tree/configure-$preset.log" 2>/dev/null >&2
        echo "release: the $preset packages failed to build in $tree" >&2; return 1; }
    cp "$tree/build/$preset/packages"/moddecoder* "$out"/
  done
  # The packages are copied out; the tree's build (about a gigabyte) goes.
  rm -rf "$tree/build"
}

# SHA-256 of every package in $1 and of every file inside it, one per line:
# "<sum>  <package>" and "<sum>  <package>!<member>".
list_sums() {
  local dir=$1 pkg name unpacked
  unpacked=$(mktemp -d)
  for pkg in "$dir"/*; do
    name=$(basename "$pkg")
    (cd "$dir" && sha256sum "$name")
    rm -rf "$unpacked"/* && mkdir -p "$unpacked/x"
    case "$name" in
      *.zip) (cd "$unpacked/x" && unzip -q "$pkg") ;;
      *.tar.gz) tar -xzf "$pkg" -C "$unpacked/x" ;;
      *.deb | *.ddeb) dpkg-deb -x "$pkg" "$unpacked/x" ;;
    esac
    (cd "$unpacked/x" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | while read -r f; do
      printf '%s  %s!%s\n' "$(sha256sum "$f" | cut -d' ' -f1)" "$name" "$f"
    done)
  done
  rm -rf "$unpacked"
}

start=$(date +%s)
if [ $check -eq 0 ]; then
  build_packages "$work/tree" "$work/packages"
  list_sums "$work/packages"
  echo "release: packages of $commit in $work/packages ($(($(date +%s) - start)) s)"
  exit 0
fi

# Two trees whose folders differ in name and depth.
build_packages "$work/check-a/moddecoder" "$work/check-a/packages"
list_sums "$work/check-a/packages" >"$work/check-a/sums"
build_packages "$work/check-b/another/place/src" "$work/check-b/packages"
list_sums "$work/check-b/packages" >"$work/check-b/sums"
echo "== first build ($work/check-a/moddecoder)"
cat "$work/check-a/sums"
echo "== second build ($work/check-b/another/place/src)"
cat "$work/check-b/sums"
seconds=$(($(date +%s) - start))
if ! diff -u "$work/check-a/sums" "$work/check-b/sums"; then
  echo "release: the two builds of $commit differ (${seconds} s)" >&2
  exit 1
fi
rm -rf "$work/packages" && cp -a "$work/check-a/packages" "$work/packages"
echo "release: both builds of $commit are identical, $(wc -l <"$work/check-a/sums") files (${seconds} s)"
