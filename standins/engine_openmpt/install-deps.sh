#!/usr/bin/env bash
# Installs what the engine stand-in needs on a Debian machine, as root:
#   native: libopenmpt-dev (the engine), libbenchmark-dev (bench/);
#   win32:  the mingw-w64 posix-threads compilers and libopenmpt's Debian
#           source, unpacked once into $LIBOPENMPT_SOURCE_ROOT for the static
#           cross build (standins/engine_openmpt/build-libopenmpt-win32.sh).
# Idempotent: a second run changes nothing.
set -eu

LIBOPENMPT_SOURCE_ROOT=${LIBOPENMPT_SOURCE_ROOT:-/usr/local/src/libopenmpt}
sources=/etc/apt/sources.list.d/debian.sources
apt_get() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# Source entries, so that `apt-get source` finds libopenmpt.  The deb822 file
# gets "deb-src" beside "deb" in every stanza; a one-line sources.list gets a
# deb-src twin of each deb line.
enable_source_entries() {
    if [ -f "$sources" ]; then
        if grep -q '^Types:' "$sources" && grep '^Types:' "$sources" | grep -qv 'deb-src'; then
            sed -i '/^Types:/{/deb-src/!s/$/ deb-src/}' "$sources"
            return 0
        fi
    elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
        sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >>/etc/apt/sources.list
        return 0
    fi
    return 1
}

if enable_source_entries || [ ! -d /var/lib/apt/lists ] || ! apt-cache showsrc libopenmpt 2>/dev/null | grep -q '^Package:'; then
    apt_get update
fi

apt_get install -y --no-install-recommends \
    dpkg-dev libopenmpt-dev libbenchmark-dev \
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
    autoconf automake libtool pkg-config make

if ! ls -d "$LIBOPENMPT_SOURCE_ROOT"/libopenmpt-*/ >/dev/null 2>&1; then
    mkdir -p "$LIBOPENMPT_SOURCE_ROOT"
    (cd "$LIBOPENMPT_SOURCE_ROOT" && apt-get source libopenmpt)
fi
