#!/usr/bin/env bash
# Collects real module files that other people wrote, from Debian packages of
# games and music that ship their music as MOD, S3M, XM or IT, into one
# folder: real-modules.sh DIR.  Each file is named PACKAGE__PATH (slashes as
# "__"), so a benchmark or test can say where a figure comes from.  The
# packages are downloaded with apt-get download (no install, no root) and
# kept in DIR/debs, so a second run downloads nothing.  Prints the count per
# extension.
set -euo pipefail
dir=${1:?usage: real-modules.sh DIR}

packages=(
  bomberclone-data biniax2-data black-box bugsquish ceferino-data circuslinux-data cuyo-data
  fb-music-high flobopuyo freedroid-data gemdropx gl-117-data gltron gweled heroes-sound-tracks
  ironseed-data madbomber-data monsterz-data njam-data open-invaders-data pachi-data pathogen
  pekka-kana-2-data penguin-command pingus-data rafkill-data ri-li-data rockdodger solarwolf
  tecnoballz-data tomatoes-data tuxmath-data tuxtype-data vectoroids vodovod
)

mkdir -p "$dir/debs" "$dir/modules"
cd "$dir/debs"
missing=()
for p in "${packages[@]}"; do
  ls "${p}"_*.deb >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get download "${missing[@]}" >/dev/null
fi

# Each package is unpacked into a scratch folder only long enough to copy its
# modules out: the rest of a game's data is hundreds of megabytes.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for deb in *.deb; do
  p=${deb%%_*}
  dpkg-deb -x "$deb" "$scratch/$p"
  (cd "$scratch" &&
    find "$p" -type f \( -iname '*.mod' -o -iname '*.s3m' -o -iname '*.xm' -o -iname '*.it' \) -print0 |
    while IFS= read -r -d '' f; do
      cp -p "$f" "$dir/modules/${f//\//__}"
    done)
  rm -rf "${scratch:?}/$p"
done
cd "$dir/modules"
for ext in mod s3m xm it; do
  printf '%s %s\n' "$ext" "$(find . -maxdepth 1 -type f -iname "*.$ext" | wc -l)"
done
