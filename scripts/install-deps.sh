#!/usr/bin/env bash
# Installs what the build and the tests of both targets need, on Debian 12.
# Safe to run twice: it does nothing when everything is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config gettext file
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopenmpt-dev libsndfile1-dev libsdl2-dev libcli11-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3 libxxhash-dev
  tmux locales
  clang libclang-rt-14-dev valgrind
  g++-mingw-w64-i686-posix mingw-w64-tools
  wine wine32:i386 xvfb
  dpkg-dev strip-nondeterminism unzip
  lintian help2man man-db bash-completion
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "install-deps: installing packages needs root; run as root or install sudo" >&2
    exit 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Wine's 32-bit side needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  missing+=(wine32:i386)
fi

# The win32 engine is built from Debian's libopenmpt source package.
sources=/etc/apt/sources.list.d/debian.sources
need_update=0
if [ -f "$sources" ] && ! grep -q '^Types:.*deb-src' "$sources"; then
  as_root sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  as_root apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

for extra in "$(dirname "$0")"/../standins/*/install-deps.sh; do
  [ -f "$extra" ] && bash "$extra"
done
exit 0
